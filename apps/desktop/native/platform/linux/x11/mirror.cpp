// The X11 desktop's windows, focus and screens, read from the server into the desktop model.
// Every fact comes from the server once per turn of main-thread work (see newTurn), so that each
// check reads the server as it is then.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/app_state.h"
#include "platform/linux/sim/sim_state.h"
#include "platform/linux/x11/x11_server.h"

namespace corvio::platform::x11 {
namespace {
// X identifiers are 29 bits wide; a larger handle cannot name a window.
constexpr std::uintptr_t kMaxWindowId = 0x1fffffff;

double overlap(const NativeRect& a, const NativeRect& b) {
  double width = std::min(maxX(a), maxX(b)) - std::max(minX(a), minX(b));
  double height = std::min(maxY(a), maxY(b)) - std::max(minY(a), minY(b));
  return width > 0 && height > 0 ? width * height : 0;
}

// The screen a window is on: the one it overlaps most; 0 when it is on none.
std::uint32_t screenUnder(const NativeRect& global, const std::vector<Display>& screens) {
  std::uint32_t best = 0;
  double most = 0;
  for (const auto& screen : screens) {
    double shared = overlap(global, screen.bounds);
    if (shared > most) most = shared, best = screen.id;
  }
  return best;
}
}  // namespace

void Server::refresh() {
  if (fresh_) return;
  fresh_ = true;
  readDisplays();
  readWindows();
  readFocus();
}

NativeRect Server::globalRect(int x, int y, int width, int height) const {
  return NativeRect{{x - primaryOrigin_.x, y - primaryOrigin_.y}, {static_cast<double>(width), static_cast<double>(height)}};
}

void Server::readDisplays() {
  std::vector<Display> screens;
  int count = 0;
  XRRMonitorInfo* monitors = randr_ ? XRRGetMonitors(display_, root_, True, &count) : nullptr;
  for (int i = 0; monitors && i < count; ++i) {
    const auto& m = monitors[i];
    Display screen{m.name ? static_cast<std::uint32_t>(m.name) : static_cast<std::uint32_t>(i + 1),
                   NativeRect{{static_cast<double>(m.x), static_cast<double>(m.y)}, {static_cast<double>(m.width), static_cast<double>(m.height)}},
                   1};
    // The primary screen comes first: global display space has its origin at its corner.
    if (m.primary) screens.insert(screens.begin(), screen);
    else screens.push_back(screen);
  }
  if (monitors) XRRFreeMonitors(monitors);
  if (screens.empty()) {
    screens.push_back(Display{1, NativeRect{{0, 0}, {static_cast<double>(DisplayWidth(display_, DefaultScreen(display_))),
                                                       static_cast<double>(DisplayHeight(display_, DefaultScreen(display_)))}}, 1});
  }
  primaryOrigin_ = screens.front().bounds.origin;
  for (auto& screen : screens) {
    screen.bounds.origin.x -= primaryOrigin_.x;
    screen.bounds.origin.y -= primaryOrigin_.y;
  }
  sim::desktop().displays = std::move(screens);
}

std::optional<std::int32_t> Server::windowPid(::Window window) {
  static const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::int32_t> pid;
  if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items == 1 && data) {
    unsigned long value = *reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    if (value > 0 && value <= 0x7fffffff) pid = static_cast<std::int32_t>(value);
  }
  if (data) XFree(data);
  return pid;
}

// The model's window for one of this process's top-level windows, with the content view the host
// hands out and the renderer views filling it.
WindowPtr Server::hostWindow(::Window xid) {
  auto window = std::make_shared<Window>();
  window->number = static_cast<std::int64_t>(xid);
  window->ownerPid = currentProcessId();
  window->backingScaleFactor = 1;  // X11 has no backing scale: one point is one pixel
  window->contentView = createView("BridgedContentView", NativeRect{});
  window->contentView->window = window;
  auto contents = createView("WebContentsViewCocoa", NativeRect{});
  contents->flipped = true;
  auto renderer = createView("RenderWidgetHostViewCocoa", NativeRect{});
  renderer->flipped = true;
  addSubview(window->contentView, contents);
  addSubview(contents, renderer);
  window->responderKind = ResponderKind::view;
  window->responderView = renderer;
  return window;
}

void Server::readWindows() {
  auto& d = sim::desktop();
  ::Window rootReturn = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  std::vector<WindowPtr> frontToBack;
  std::map<::Window, WindowPtr> seenHosts;
  if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
    for (unsigned int i = count; i-- > 0;) {  // the server lists them bottom to top
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.c_class == InputOnly) continue;
      auto host = hosts_.find(children[i]);
      bool viewable = a.map_state == IsViewable;
      if (!viewable && host == hosts_.end()) continue;
      WindowPtr window = host != hosts_.end() ? host->second : std::make_shared<Window>();
      if (host == hosts_.end()) {
        window->number = static_cast<std::int64_t>(children[i]);
        auto pid = windowPid(children[i]);
        window->ownerPid = pid.value_or(0);
        // A window that does not say whose it is stays unattributed in the window list.
        if (!pid) window->listEntry = WindowListEntry{1.0, true, globalRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width),
                                                      static_cast<std::int64_t>(children[i]), std::nullopt, 0.0};
      } else {
        seenHosts.emplace(children[i], window);
      }
      NativeRect global = globalRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
      window->frame = sim::flipGlobal(global);
      window->visible = viewable;
      window->displayId = screenUnder(global, d.displays);
      if (window->contentView) {
        double border = a.border_width;
        window->contentView->frame = NativeRect{{border, border}, {static_cast<double>(a.width), static_cast<double>(a.height)}};
        for (auto view = window->contentView; !view->subviews.empty();) {
          view = view->subviews.front();
          view->frame = NativeRect{{0, 0}, {static_cast<double>(a.width), static_cast<double>(a.height)}};
        }
      }
      frontToBack.push_back(window);
    }
  }
  if (children) XFree(children);
  // A host window that is no longer a top-level window of the server is gone for the model too.
  hosts_ = std::move(seenHosts);
  d.windows = std::move(frontToBack);
}

void Server::readFocus() {
  auto& d = sim::desktop();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The focus may sit on a descendant: its top-level window is the one below the root.
  for (int depth = 0; focus > PointerRoot && depth < 64; ++depth) {
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (std::any_of(d.windows.begin(), d.windows.end(), [&](const WindowPtr& w) { return w->number == static_cast<std::int64_t>(focus); })) break;
    if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) focus = 0;
    if (children) XFree(children);
    if (parent == root_ || !parent) break;
    focus = parent;
  }
  d.keyWindow.reset();
  d.frontmost.reset();
  for (const auto& window : d.windows) {
    if (window->number != static_cast<std::int64_t>(focus) || focus <= PointerRoot) continue;
    if (window->contentView) d.keyWindow = window;
    if (window->ownerPid > 0) d.frontmost = window->ownerPid;
  }
  d.active = d.frontmost == currentProcessId();
}

ViewPtr Server::viewForHandle(const void* handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || value > kMaxWindowId) return nullptr;
  auto xid = static_cast<::Window>(value);
  if (!hosts_.contains(xid)) {
    // Only a top-level window that says it is this process's becomes a host window.
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    bool topLevel = XQueryTree(display_, xid, &rootReturn, &parent, &children, &count) && parent == root_;
    if (children) XFree(children);
    if (!topLevel || windowPid(xid) != currentProcessId()) return nullptr;
    hosts_.emplace(xid, hostWindow(xid));
    fresh_ = false;
  }
  refresh();
  auto found = hosts_.find(xid);
  return found == hosts_.end() ? nullptr : found->second->contentView;
}

}  // namespace corvio::platform::x11
