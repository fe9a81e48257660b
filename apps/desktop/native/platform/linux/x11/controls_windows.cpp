// The control windows' lifetime and place: made for every control view of a host window, kept at
// the view's frame, stacked as the views are, and destroyed when the view leaves its window.
#include "platform/linux/x11/controls_windows.h"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/linux/sim/sim_state.h"
#include "platform/linux/sim_controls_state.h"
#include "platform/linux/x11/x11_server.h"
#include "platform/main_thread.h"

namespace corvio::platform::x11 {
namespace {

// X coordinates are 16-bit: control windows are kept to the content they lie in.
constexpr double kMaxExtent = 32767;

bool takesInput(drawing::Kind kind) { return kind == drawing::Kind::button || kind == drawing::Kind::toggle; }

bool shownInTree(const ViewPtr& view) {
  for (ViewPtr v = view; v; v = v->superview.lock()) {
    if (v->hidden) return false;
  }
  return true;
}

// Made when the library loads, when the desktop is the X11 one: the host's loop must know every
// connection it watches before it starts.
[[maybe_unused]] const bool openedAtLoad = [] {
  Server* server = chosenServer();
  if (!server) return false;
  ControlWindows* controls = ControlWindows::open(server->displayName());
  if (controls) sim::addHostCompanion(controls);
  return controls != nullptr;
}();

}  // namespace

ControlWindows* ControlWindows::open(const char* displayName) {
  ::Display* display = XOpenDisplay(displayName);
  if (!display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  // Round and see-through controls need shaped windows, input shapes among them (SHAPE 1.1).
  if (!XShapeQueryExtension(display, &event, &error) || !XShapeQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 1)) {
    XCloseDisplay(display);
    return nullptr;
  }
  // A request about a window that went meanwhile (the host destroyed its window, and ours with
  // it) only fails that request.
  quietErrors(display);
  return new ControlWindows(display);  // lives as long as the process, like the desktop's server
}

void ControlWindows::present() {
  if (!isMainThread()) return;
  followHosts();
  auto views = controlViews();
  std::set<const View*> seen;
  for (const auto& [view, host] : views) {
    ControlWindow& control = windowFor(view, host);
    seen.insert(view.get());
    place(control, view);
    if (control.kind == drawing::Kind::toggle) moveKnob(control, *view);
    if (control.mapped && lookOf(control, *view) != control.look) paint(control, *view);
  }
  for (auto it = controls_.begin(); it != controls_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    destroy(it->second);
    it = controls_.erase(it);
  }
  restack(views);
  // Shown before the loop waits: whoever looks next (another client too) sees this turn's state.
  if (NextRequest(display_) - 1 > LastKnownRequestProcessed(display_)) XSync(display_, False);
}

// A host that resized or changed focus is read again; a change of key window reaches the
// observers of the window key notifications, as the platform posts them.
void ControlWindows::followHosts() {
  auto& desktop = sim::desktop();
  if (hostsChanged_ && desktop.live) {
    hostsChanged_ = false;
    desktop.live->newTurn();
    desktop.live->refresh();
  }
  WindowPtr before = keyWindow_.lock();
  WindowPtr after = desktop.keyWindow.lock();
  if (before == after) return;
  keyWindow_ = after;
  sim::notifyKeyChange(before);
  sim::notifyKeyChange(after);
}

// Every control view of every host window, with its host's X window, bottom to top.
std::vector<std::pair<ViewPtr, ::Window>> ControlWindows::controlViews() {
  std::vector<std::pair<ViewPtr, ::Window>> found;
  for (const WindowPtr& window : sim::desktop().windows) {
    if (!window->contentView || window->number <= 0) continue;
    auto host = static_cast<::Window>(window->number);
    std::vector<ViewPtr> pending{window->contentView};
    while (!pending.empty()) {
      ViewPtr view = pending.back();
      pending.pop_back();
      drawing::Kind kind = drawing::kindOf(*view);
      if (kind == drawing::Kind::button || kind == drawing::Kind::focusRing || kind == drawing::Kind::toggle) {
        found.emplace_back(view, host);
      }
      for (auto child = view->subviews.rbegin(); child != view->subviews.rend(); ++child) pending.push_back(*child);
    }
  }
  return found;
}

ControlWindow& ControlWindows::windowFor(const ViewPtr& view, ::Window host) {
  auto found = controls_.find(view.get());
  // A view freed and another made at its address, or one moved to another window, starts afresh.
  if (found != controls_.end() && (found->second.view.lock() != view || found->second.host != host)) {
    destroy(found->second);
    controls_.erase(found);
    found = controls_.end();
  }
  if (found != controls_.end()) return found->second;
  if (!hosts_.contains(host)) {
    XSelectInput(display_, host, StructureNotifyMask | FocusChangeMask);
    hosts_.insert(host);
  }
  ControlWindow control;
  control.view = view;
  control.host = host;
  control.kind = drawing::kindOf(*view);
  XSetWindowAttributes attributes{};
  // Outside its shape a control shows the host; inside, see-through pixels show the host's
  // background, the nearest a child window can come to blending with its parent.
  attributes.background_pixmap = ParentRelative;
  attributes.event_mask = ExposureMask | (takesInput(control.kind) ? kControlPointerMask : 0);
  control.xid = XCreateWindow(display_, host, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixmap | CWEventMask, &attributes);
  XWindowAttributes created;
  control.visual = XGetWindowAttributes(display_, control.xid, &created) ? created.visual : DefaultVisual(display_, DefaultScreen(display_));
  // A focus ring never takes a click: the pointer falls through it to what lies below.
  if (!takesInput(control.kind)) XShapeCombineRectangles(display_, control.xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  windows_[control.xid] = view.get();
  return controls_.emplace(view.get(), std::move(control)).first->second;
}

void ControlWindows::place(ControlWindow& control, const ViewPtr& view) {
  ViewPtr parent = view->superview.lock();
  const double parentHeight = parent ? parent->frame.size.height : 0;
  // The window resized under a frame the library has not touched since: the frame keeps its
  // distance from the content's top, as the host's page does (its y runs upwards otherwise).
  if (parent && !parent->flipped && control.parentHeight > 0 && view->frame == control.viewFrame &&
      parentHeight != control.parentHeight) {
    view->frame.origin.y += parentHeight - control.parentHeight;
  }
  control.viewFrame = view->frame;
  control.parentHeight = parentHeight;

  WindowPtr window = windowOf(view);
  NativeSize content = window && window->contentView ? window->contentView->frame.size : NativeSize{};
  NativeRect frame = sim::frameInContent(view);
  double left = std::max(frame.origin.x, 0.0), top = std::max(frame.origin.y, 0.0);
  double right = std::min({frame.origin.x + frame.size.width, content.width, kMaxExtent});
  double bottom = std::min({frame.origin.y + frame.size.height, content.height, kMaxExtent});
  bool shown = shownInTree(view) && right - left >= 0.5 && bottom - top >= 0.5;
  int x = static_cast<int>(std::floor(left)), y = static_cast<int>(std::floor(top));
  int width = shown ? static_cast<int>(std::ceil(right)) - x : control.width;
  int height = shown ? static_cast<int>(std::ceil(bottom)) - y : control.height;
  if (shown && (x != control.x || y != control.y || width != control.width || height != control.height)) {
    XMoveResizeWindow(display_, control.xid, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    control.x = x, control.y = y, control.width = width, control.height = height;
    control.look.clear();
  }
  if (!(frame == control.frame)) control.look.clear();
  control.frame = frame;
  if (shown != control.mapped) {
    if (shown) XMapWindow(display_, control.xid);
    else XUnmapWindow(display_, control.xid);
    control.mapped = shown;
    control.look.clear();
    if (!shown) control.hovered = control.tracking = false;
  }
}

// Each host's control windows stacked as their views are: a ring above its button.
void ControlWindows::restack(const std::vector<std::pair<ViewPtr, ::Window>>& views) {
  std::vector<::Window> order;
  for (const auto& [view, host] : views) order.push_back(controls_.at(view.get()).xid);
  if (order == stacking_) return;
  stacking_ = order;
  std::map<::Window, std::vector<::Window>> topDown;
  for (auto it = views.rbegin(); it != views.rend(); ++it) topDown[it->second].push_back(controls_.at(it->first.get()).xid);
  for (auto& [host, windows] : topDown) {
    XRaiseWindow(display_, windows.front());
    XRestackWindows(display_, windows.data(), static_cast<int>(windows.size()));
  }
}

void ControlWindows::destroy(ControlWindow& control) {
  XDestroyWindow(display_, control.xid);
  windows_.erase(control.xid);
  std::erase(stacking_, control.xid);
}

ControlWindow* ControlWindows::byWindow(::Window xid) {
  auto found = windows_.find(xid);
  if (found == windows_.end()) return nullptr;
  auto control = controls_.find(found->second);
  return control == controls_.end() ? nullptr : &control->second;
}

}  // namespace corvio::platform::x11
