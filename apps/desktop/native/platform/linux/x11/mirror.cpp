// The X11 desktop's windows, focus and screens, mirrored into the desktop model. The server tells
// of every change to the root's children and screens by events; a refresh makes one round trip
// (it asks for the input focus), after which every event the server sent before answering has
// been read: the model is then the server as it was at that moment. A refresh happens at the
// first check of each turn of main-thread work (see newTurn), again after any event that tells
// of a change, and without a round trip after a confirmed delivery, whose focus request did it.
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

Atom pidAtom(::Display* display) {
  static const Atom atom = XInternAtom(display, "_NET_WM_PID", False);
  return atom;
}
}  // namespace

// Asks for the root's structure events and the screens' changes, then reads the root's children.
void Server::watchTopLevels() {
  XSelectInput(display_, root_, SubstructureNotifyMask);
  int error = 0;
  if (randr_ && XRRQueryExtension(display_, &randrEvent_, &error)) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
  ::Window rootReturn = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
    stack_.assign(children, children + count);
    for (auto window : stack_) topLevels_[window] = TopLevel{};
  }
  if (children) XFree(children);
}

namespace {
void raise(std::vector<::Window>& stack, ::Window window, ::Window above) {
  std::erase(stack, window);
  auto sibling = std::find(stack.begin(), stack.end(), above);
  stack.insert(above == None || sibling == stack.end() ? stack.begin() : sibling + 1, window);
}
}  // namespace

// Keeps the mirror of the root's children; false for events that are not about them.
bool Server::onStructureEvent(const XEvent& event) {
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent != root_) return true;
      stack_.push_back(event.xcreatewindow.window);
      topLevels_[event.xcreatewindow.window] = TopLevel{};
      return true;
    case DestroyNotify:
      std::erase(stack_, event.xdestroywindow.window);
      topLevels_.erase(event.xdestroywindow.window);
      hosts_.erase(event.xdestroywindow.window);
      return true;
    case ReparentNotify:
      if (event.xreparent.parent == root_) {
        stack_.push_back(event.xreparent.window);
        topLevels_[event.xreparent.window] = TopLevel{};
      } else {
        std::erase(stack_, event.xreparent.window);
        topLevels_.erase(event.xreparent.window);
        hosts_.erase(event.xreparent.window);
      }
      return true;
    case ConfigureNotify: {
      auto found = topLevels_.find(event.xconfigure.window);
      if (event.xconfigure.event != root_ || found == topLevels_.end()) return true;
      const auto& c = event.xconfigure;
      found->second.x = c.x, found->second.y = c.y, found->second.width = c.width, found->second.height = c.height;
      found->second.border = c.border_width;
      raise(stack_, c.window, c.above);
      return true;
    }
    case MapNotify:
    case UnmapNotify: {
      ::Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
      ::Window parent = event.type == MapNotify ? event.xmap.event : event.xunmap.event;
      auto found = topLevels_.find(window);
      if (parent == root_ && found != topLevels_.end()) found->second.viewable = event.type == MapNotify;
      return true;
    }
    case CirculateNotify: {
      ::Window window = event.xcirculate.window;
      if (!topLevels_.contains(window)) return true;
      std::erase(stack_, window);
      if (event.xcirculate.place == PlaceOnTop) stack_.push_back(window);
      else stack_.insert(stack_.begin(), window);
      return true;
    }
    case PropertyNotify: {
      auto found = topLevels_.find(event.xproperty.window);
      if (found != topLevels_.end() && event.xproperty.atom == pidAtom(display_)) found->second.stale = true;
      return true;
    }
    default:
      if (randrEvent_ && event.type == randrEvent_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(const_cast<XEvent*>(&event));
        screensStale_ = true;
        return true;
      }
      return false;
  }
}

void Server::refresh() {
  if (fresh_) return;
  ::Window focus = 0;
  const bool roundTrip = !syncedFocus_;
  if (roundTrip) {
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);  // the round trip that brings every earlier event in
  } else {
    focus = *syncedFocus_;
  }
  syncedFocus_.reset();
  readEvents();
  // A delivery confirmed while reading brought a later focus than the one in hand, unless ours
  // was asked after it.
  if (syncedFocus_ && !roundTrip) focus = *syncedFocus_;
  syncedFocus_.reset();
  fresh_ = true;
  if (screensStale_) readDisplays();
  for (auto& [window, topLevel] : topLevels_) {
    if (topLevel.stale) readTopLevel(window);
  }
  buildWindows();
  readFocus(focus);
}

NativeRect Server::globalRect(int x, int y, int width, int height) const {
  return NativeRect{{x - primaryOrigin_.x, y - primaryOrigin_.y}, {static_cast<double>(width), static_cast<double>(height)}};
}

void Server::readDisplays() {
  screensStale_ = false;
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

void Server::readTopLevel(::Window window) {
  auto& topLevel = topLevels_[window];
  topLevel.stale = false;
  // Told of owner changes from now on, before the owner is read.
  XSelectInput(display_, window, PropertyChangeMask);
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, window, &a)) return;  // gone: its destruction is on its way
  topLevel.x = a.x, topLevel.y = a.y, topLevel.width = a.width, topLevel.height = a.height, topLevel.border = a.border_width;
  topLevel.viewable = a.map_state == IsViewable;
  topLevel.inputOnly = a.c_class == InputOnly;
  topLevel.pid = windowPid(window);
}

std::optional<std::int32_t> Server::windowPid(::Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::int32_t> pid;
  if (XGetWindowProperty(display_, window, pidAtom(display_), 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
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

void Server::buildWindows() {
  auto& d = sim::desktop();
  std::vector<WindowPtr> frontToBack;
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const TopLevel& t = topLevels_[*it];
    auto host = hosts_.find(*it);
    // A host window is ours only while it still says so.
    if (host != hosts_.end() && t.pid != currentProcessId()) {
      hosts_.erase(host);
      host = hosts_.end();
    }
    if (t.inputOnly || (!t.viewable && host == hosts_.end())) continue;
    WindowPtr window = host != hosts_.end() ? host->second : std::make_shared<Window>();
    NativeRect global = globalRect(t.x, t.y, t.width + 2 * t.border, t.height + 2 * t.border);
    if (host == hosts_.end()) {
      window->number = static_cast<std::int64_t>(*it);
      window->ownerPid = t.pid.value_or(0);
      // A window that does not say whose it is stays unattributed in the window list.
      if (!t.pid) window->listEntry = WindowListEntry{1.0, true, global, window->number, std::nullopt, 0.0};
    }
    window->frame = sim::flipGlobal(global);
    window->visible = t.viewable;
    window->displayId = screenUnder(global, d.displays);
    if (window->contentView) {
      const double border = t.border;
      window->contentView->frame = NativeRect{{border, border}, {static_cast<double>(t.width), static_cast<double>(t.height)}};
      for (auto view = window->contentView; !view->subviews.empty();) {
        view = view->subviews.front();
        view->frame = NativeRect{{0, 0}, {static_cast<double>(t.width), static_cast<double>(t.height)}};
      }
    }
    frontToBack.push_back(window);
  }
  d.windows = std::move(frontToBack);
}

void Server::readFocus(::Window focus) {
  auto& d = sim::desktop();
  // The focus may sit on a descendant: its top-level window is the one below the root.
  for (int depth = 0; focus > PointerRoot && !topLevels_.contains(focus) && depth < 64; ++depth) {
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) parent = 0;
    if (children) XFree(children);
    focus = parent == root_ ? focus : parent;
    if (!parent || parent == root_) break;
  }
  d.keyWindow.reset();
  d.frontmost.reset();
  for (const auto& window : d.windows) {
    if (focus <= PointerRoot || window->number != static_cast<std::int64_t>(focus)) continue;
    if (window->contentView) d.keyWindow = window;
    if (window->ownerPid > 0) d.frontmost = window->ownerPid;
  }
  d.active = d.frontmost == currentProcessId();
}

ViewPtr Server::viewForHandle(const void* handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || value > kMaxWindowId) return nullptr;
  auto xid = static_cast<::Window>(value);
  refresh();
  if (!hosts_.contains(xid)) {
    // Only a top-level window that says it is this process's becomes a host window.
    auto topLevel = topLevels_.find(xid);
    if (topLevel == topLevels_.end() || topLevel->second.pid != currentProcessId()) return nullptr;
    hosts_.emplace(xid, hostWindow(xid));
    fresh_ = false;
    refresh();
  }
  auto found = hosts_.find(xid);
  return found == hosts_.end() ? nullptr : found->second->contentView;
}

}  // namespace corvio::platform::x11
