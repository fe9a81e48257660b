// The substitute's buttons, glass views, switch hosting views and key notifications. Controls are
// plain simulated views; what makes them controls (the button's action, the switch's binding) is
// kept here, keyed by view.
#include <map>

#include "platform/controls.h"
#include "platform/linux/sim_controls_state.h"
#include "platform/main_thread.h"
#include "platform/sim_controls_control.h"

namespace corvio::platform {
namespace {

constexpr int kDefaultRelease = 26;
// One key shared by setHitTestFindsNothing(), which writes the property, and clickTarget(), which
// reads it.
constexpr const char* kHitTestFindsNothing = "hitTestFindsNothing";

// The view addresses serve only as lookup keys: they are never dereferenced and keep no view
// alive.
struct ControlsState {
  int release = kDefaultRelease;
  std::map<const View*, std::function<void()>> actions;
  std::map<const View*, std::function<void(bool)>> bindings;
  std::map<controls::ObserverToken, std::function<void(const WindowPtr&)>> observers;
  controls::ObserverToken nextToken = 1;
};

// Never destroyed: controls may be released during exit.
ControlsState& state() {
  static auto* instance = new ControlsState();
  return *instance;
}

// An empty function detaches the view, so a stored function can be called without testing it
// first.
template <typename Function>
void bind(std::map<const View*, Function>& map, const ViewPtr& view, Function function) {
  if (function) {
    map[view.get()] = std::move(function);
  } else {
    map.erase(view.get());
  }
}

// The deepest shown view under a point given in the parent's window-content coordinates.
ViewPtr clickTarget(const ViewPtr& view, NativePoint point) {
  // Tested before the subviews, so either condition takes the whole subtree out of reach of
  // clicks.
  if (view->hidden || view->properties.value(kHitTestFindsNothing, false)) return nullptr;
  // frameInContent() gives each frame in content coordinates, so the same point is passed down
  // unchanged, where hitTest() converts it at each level.
  if (!containsPoint(sim::frameInContent(view), point)) return nullptr;
  for (auto child = view->subviews.rbegin(); child != view->subviews.rend(); ++child) {
    if (ViewPtr hit = clickTarget(*child, point)) return hit;
  }
  return view;
}

}  // namespace

namespace sim {

void notifyKeyChange(const WindowPtr& window) {
  if (!window) return;
  // Copied: an observer may add or remove observers.
  auto observers = state().observers;
  for (auto& [token, handler] : observers) {
    // An observer removed by an earlier handler in this round is skipped; one added in this round
    // first hears of the next change.
    if (state().observers.count(token) != 0) handler(window);
  }
}

void activateControl(const ViewPtr& view) {
  auto action = state().actions.find(view.get());
  // A view without an "enabled" property counts as enabled; for the switch below, missing
  // "disabled" and "checked" count as false, so its first activation writes true.
  if (action != state().actions.end() && view->properties.value("enabled", true)) {
    std::function<void()> run = action->second;  // the action may detach itself
    run();
  }
  auto binding = state().bindings.find(view.get());
  if (binding != state().bindings.end() && !view->properties.value("disabled", false)) {
    std::function<void(bool)> write = binding->second;
    // Only the wanted value is handed to the binding; "checked" is not changed here, so until
    // something else updates it, another activation writes the same value.
    write(!view->properties.value("checked", false));
  }
}

NativeRect frameInContent(const ViewPtr& view) {
  const NativeRect& frame = view->frame;
  ViewPtr parent = view->superview.lock();
  // The topmost view is the content view, whose own origin is left out so that its corner is 0, 0.
  if (!parent) return NativeRect{{0, 0}, frame.size};
  NativeRect outer = frameInContent(parent);
  // Turns y to run down from the parent's top: in an unflipped parent 100 high, y 10 with height
  // 20 becomes 70. A flipped parent already counts from the top.
  double y = parent->flipped ? frame.origin.y : parent->frame.size.height - frame.origin.y - frame.size.height;
  return NativeRect{{outer.origin.x + frame.origin.x, outer.origin.y + y}, frame.size};
}

}  // namespace sim

namespace controls {

int platformRelease() { return state().release; }

ViewPtr createButton(std::string className) { return createView(std::move(className), NativeRect{}); }

void setAction(const ViewPtr& button, std::function<void()> action) { bind(state().actions, button, std::move(action)); }

ViewPtr createGlassEffectView(std::string className, NativeRect frame) {
  ViewPtr view = createView(std::move(className), frame);
  view->properties["wantsLayer"] = true;
  return view;
}

void setHitTestFindsNothing(const ViewPtr& view, bool findsNothing) {
  view->properties[kHitTestFindsNothing] = findsNothing;
}

ObserverToken observeWindowKeyChanges(std::function<void(const WindowPtr& window)> handler) {
  // Tokens start at 1 and count up, so a removed observer's token is not handed to a later one.
  ObserverToken token = state().nextToken++;
  state().observers[token] = std::move(handler);
  return token;
}

void removeObserver(ObserverToken token) { state().observers.erase(token); }

ViewPtr createHostingView(std::string className) { return createView(std::move(className), NativeRect{}); }

void setToggleBinding(const ViewPtr& hostingView, std::function<void(bool)> write) {
  bind(state().bindings, hostingView, std::move(write));
}

Size naturalSwitchSize(ControlSize size) {
  // The switch's own proportions at each control size, as the platform draws it.
  return size == ControlSize::small ? Size{32, 18} : Size{40, 24};
}

}  // namespace controls
}  // namespace corvio::platform

using namespace corvio::platform;

extern "C" {

void corvio_sim_set_platform_release(int32_t release) { state().release = release; }

void corvio_sim_make_key_window(int64_t number) {
  WindowPtr before;
  for (const WindowPtr& window : windowsFrontToBack()) {
    // The old key window must be found before makeKeyWindow() replaces it.
    if (isKeyWindow(window)) before = window;
  }
  // Zero means no key window, and so does a number that no window has.
  WindowPtr after = number == 0 ? nullptr : windowWithNumber(number);
  if (before == after) return;
  makeKeyWindow(after);
  // The new state is in place before anyone is told, so observers of either window see the final
  // key window. The window losing key is told first; a null one is ignored.
  sim::notifyKeyChange(before);
  sim::notifyKeyChange(after);
}

void corvio_sim_set_flipped(void* view, int32_t flipped) {
  if (ViewPtr found = viewFromHandle(view)) found->flipped = flipped != 0;
}

void* corvio_sim_click(void* content_view, double x, double y) {
  ViewPtr content = viewFromHandle(content_view);
  // The coordinates count from the content view's top left, and a view outside any window cannot
  // be clicked.
  if (!content || !windowOf(content)) return nullptr;
  ViewPtr hit = clickTarget(content, NativePoint{x, y});
  if (!hit) return nullptr;
  // Only the deepest view hit is activated, with no climb to its superviews; its handle is
  // returned even when it has no action or binding.
  sim::activateControl(hit);
  return viewHandle(hit);
}

int32_t corvio_sim_write_switch(void* hosting_view, int32_t value) {
  ViewPtr view = viewFromHandle(hosting_view);
  if (!view) return 0;
  auto binding = state().bindings.find(view.get());
  if (binding == state().bindings.end()) return 0;
  // Unlike a click, this writes the given value without looking at "disabled" or "checked". The
  // copy lets the binding replace itself while it runs.
  std::function<void(bool)> write = binding->second;
  write(value != 0);
  return 1;
}
}
