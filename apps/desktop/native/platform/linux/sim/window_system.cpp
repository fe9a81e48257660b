// The simulated window system: views, windows, displays and the window list.
#include <algorithm>

#include "platform/linux/sim/sim_state.h"
#include "platform/window_system.h"

namespace corvio::platform {

namespace {
// The view's frame origin in its superview's bottom-left (unflipped) system.
NativePoint unflippedOrigin(const View& view) {
  // A flipped superview measures y from its top, so the child's bottom edge is the height less its
  // max y: in a superview 100 high, a child at y 10 with height 20 gets 70. Without a superview
  // the frame is taken as it stands.
  auto parent = view.superview.lock();
  if (parent && parent->flipped) return {minX(view.frame), parent->frame.size.height - maxY(view.frame)};
  return {minX(view.frame), minY(view.frame)};
}
}  // namespace

ViewPtr createView(std::string className, NativeRect frame) {
  auto view = std::make_shared<View>();
  view->className = std::move(className);
  view->frame = frame;
  auto& live = sim::desktop().liveViews;
  // The registry holds weak references, so it never keeps a view alive; expired entries are swept
  // out here, whenever a new view is made.
  std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
  live[view.get()] = view;
  return view;
}

void removeFromSuperview(const ViewPtr& view) {
  if (!view) return;
  if (auto parent = view->superview.lock()) std::erase(parent->subviews, view);
  view->superview.reset();
}

void addSubview(const ViewPtr& parent, const ViewPtr& child) {
  if (!parent || !child || parent == child) return;
  // The caller's reference may be the very element in the old parent's subviews that removal
  // erases, so a reference of our own keeps the child alive. Adding a child again to the same
  // parent moves it to the end, which is the front for hitTest().
  ViewPtr keep = child;
  removeFromSuperview(keep);
  keep->superview = parent;
  parent->subviews.push_back(keep);
}

void* viewHandle(const ViewPtr& view) { return view.get(); }

ViewPtr viewFromHandle(const void* handle) {
  if (!handle) return nullptr;
  auto& live = sim::desktop().liveViews;
  auto found = live.find(handle);
  // A registered address answers for itself, with null once its view is gone; only unknown handles
  // go on to the live server.
  if (found != live.end()) return found->second.lock();
  // A live server's host hands out its own window identifiers as handles.
  if (auto* server = sim::desktop().live) return server->viewForHandle(handle);
  return nullptr;
}

ViewPtr superviewOf(const ViewPtr& view) { return view ? view->superview.lock() : nullptr; }

WindowPtr windowOf(const ViewPtr& view) {
  sim::refreshFromServer();
  for (auto v = view; v; v = v->superview.lock()) {
    // The link must hold both ways: a view that still points at a window but is no longer its
    // content view counts as being in no window. The climb ends at the first view that has a
    // living window.
    if (auto window = v->window.lock()) return window->contentView == v ? window : nullptr;
  }
  return nullptr;
}

bool hiddenOrHasHiddenAncestor(const ViewPtr& view) {
  for (auto v = view; v; v = v->superview.lock()) {
    if (v->hidden) return true;
  }
  return false;
}

bool isDescendantOf(const ViewPtr& view, const ViewPtr& ancestor) {
  if (!ancestor) return false;
  for (auto v = view; v; v = v->superview.lock()) {
    if (v == ancestor) return true;
  }
  return false;
}

NativeRect boundsOf(const ViewPtr& view) { return view ? NativeRect{{0, 0}, {view->frame.size.width, view->frame.size.height}} : NativeRect{}; }

NativeRect convertRectToWindow(const ViewPtr& view, NativeRect rect) {
  if (!view) return rect;
  // First the rectangle is turned to the view's own bottom-left system: in a flipped view 100
  // high, y 10 with height 20 becomes 70. After that each step up only adds an origin, because
  // unflippedOrigin() has already allowed for flipped superviews.
  if (view->flipped) rect.origin.y = view->frame.size.height - rect.origin.y - rect.size.height;
  for (auto v = view; v; v = v->superview.lock()) {
    NativePoint origin = unflippedOrigin(*v);
    rect.origin.x += origin.x;
    rect.origin.y += origin.y;
  }
  return rect;
}

NativePoint convertPointFromWindow(const ViewPtr& view, NativePoint point) {
  if (!view) return point;
  // The full bounds come out the same whether or not the view is flipped (height - 0 - height =
  // 0), so this gives the bottom-left corner to subtract; the flip is applied to the point
  // afterwards.
  NativeRect placed = convertRectToWindow(view, boundsOf(view));  // bottom-left corner in the window
  NativePoint local{point.x - minX(placed), point.y - minY(placed)};
  if (view->flipped) local.y = view->frame.size.height - local.y;
  return local;
}

ViewPtr hitTest(const ViewPtr& view, NativePoint point) {
  // The point is in the superview's coordinates, as the frame is. A hidden view, or a point
  // outside the frame, rules out the whole subtree, including subviews that stick out of it.
  if (!view || view->hidden || !containsPoint(view->frame, point)) return nullptr;
  auto parent = view->superview.lock();
  bool parentFlipped = parent && parent->flipped;
  NativePoint local{point.x - minX(view->frame), point.y - minY(view->frame)};
  // The y offset so far runs in the superview's direction and needs turning only when the two
  // differ: 2 into a view 20 high becomes 18.
  if (parentFlipped != view->flipped) local.y = view->frame.size.height - local.y;
  // Later subviews lie in front, so they are asked first; the view itself answers only when none
  // of them does.
  for (auto child = view->subviews.rbegin(); child != view->subviews.rend(); ++child) {
    if (auto hit = hitTest(*child, local)) return hit;
  }
  return view;
}

std::vector<WindowPtr> windowsFrontToBack() {
  sim::refreshFromServer();
  return sim::desktop().windows;
}

WindowPtr createWindow(std::int64_t number, NativeRect frame, std::int32_t ownerPid, std::string contentClass) {
  auto window = std::make_shared<Window>();
  window->number = number;
  window->frame = frame;
  window->ownerPid = ownerPid;
  auto& d = sim::desktop();
  if (!d.displays.empty()) window->displayId = d.displays.front().id;
  if (!contentClass.empty()) {
    window->contentView = createView(std::move(contentClass), NativeRect{{0, 0}, {frame.size.width, frame.size.height}});
    // windowOf() needs this back link as well as contentView, so both are set together.
    window->contentView->window = window;
  }
  // The list runs front to back, so a new window opens in front of the others; it does not become
  // the key window.
  d.windows.insert(d.windows.begin(), window);
  return window;
}

void closeWindow(const WindowPtr& window) {
  auto& d = sim::desktop();
  std::erase(d.windows, window);
  // Other holders may keep a closed window alive, so the weak key reference would not clear by
  // itself.
  if (d.keyWindow.lock() == window) d.keyWindow.reset();
}

WindowPtr windowWithNumber(std::int64_t number) {
  sim::refreshFromServer();
  for (const auto& window : sim::desktop().windows) {
    if (window->number == number) return window;
  }
  return nullptr;
}

bool isKeyWindow(const WindowPtr& window) {
  sim::refreshFromServer();
  // Without the null test, a null window would count as key whenever there is no key window.
  return window && sim::desktop().keyWindow.lock() == window;
}

// A null window leaves no key window.
void makeKeyWindow(const WindowPtr& window) { sim::desktop().keyWindow = window; }

NativeRect convertRectToScreen(const WindowPtr& window, NativeRect rect) {
  if (window) {
    rect.origin.x += minX(window->frame);
    rect.origin.y += minY(window->frame);
  }
  return rect;
}

NativePoint convertPointFromScreen(const WindowPtr& window, NativePoint point) {
  if (window) {
    point.x -= minX(window->frame);
    point.y -= minY(window->frame);
  }
  return point;
}

std::vector<Display> displays() {
  sim::refreshFromServer();
  return sim::desktop().displays;
}

std::optional<Display> displayWithId(std::uint32_t id) {
  sim::refreshFromServer();
  for (const auto& display : sim::desktop().displays) {
    if (display.id == id) return display;
  }
  return std::nullopt;
}

NativeRect screenFrame(const Display& display) {
  sim::refreshFromServer();
  return sim::flipGlobal(display.bounds);
}

std::optional<Display> screenOf(const WindowPtr& window) {
  return window ? displayWithId(window->displayId) : std::nullopt;
}

std::optional<std::vector<WindowListEntry>> onScreenWindowList() {
  sim::refreshFromServer();
  const auto& d = sim::desktop();
  // An unreadable list is reported as none, which callers can tell from an empty list.
  if (!d.listReadable) return std::nullopt;
  std::vector<WindowListEntry> list;
  for (const auto& window : d.windows) {
    if (!window->visible || window->miniaturized) continue;
    // A preset entry replaces the computed one whole, but only for a window that passed the
    // visibility test above.
    if (window->listEntry) {
      list.push_back(*window->listEntry);
      continue;
    }
    WindowListEntry entry;
    entry.alpha = window->alpha;
    entry.boundsPresent = true;
    // Window frames count from the bottom left and list bounds from the top: with a primary
    // display 900 high, a window at y 100 with height 200 is listed at y 600.
    entry.bounds = sim::flipGlobal(window->frame);
    entry.number = window->number;
    entry.ownerPid = window->ownerPid;
    entry.layer = static_cast<double>(window->layer);
    list.push_back(entry);
  }
  return list;
}

}  // namespace corvio::platform
