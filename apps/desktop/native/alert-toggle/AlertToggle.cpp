// libCorvioAlertToggle: native switches hosted in the host window at rectangles the host's web
// content computes. A user flip is reported once and holds the switch pending and disabled until
// an update from the host ends it (see SwitchModel).
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "alert-toggle/alert_toggle.h"
#include "alert-toggle/native_toggle.h"
#include "alert-toggle/switch_model.h"
#include "platform/controls.h"
#include "platform/main_thread.h"
#include "platform/window_system.h"

namespace corvio::toggle {
namespace {

using platform::NativeRect;
using platform::ViewPtr;
using platform::WindowPtr;
namespace controls = platform::controls;

// The registry is shared by the whole process, so this caps switches across host windows. An
// update to a switch that already exists is still accepted at the cap.
constexpr std::size_t kMaxSwitches = 512;

struct SwitchCall {
  NativeRect rect;
  SwitchUpdate model;
  bool visible = false;
  double opacity = 1;
};

class HostedNativeSwitch {
public:
  // The context and callback are captured once, here. Later updates to the same id leave them
  // alone, so a caller that wants a new callback must remove the switch first or let it be rebuilt
  // under another content view.
  HostedNativeSwitch(std::string id, const ViewPtr& parent, const SwitchCall& call, void* context,
                     corvio_alert_toggle_callback callback)
      : id_(std::move(id)),
        parent_(parent),
        model_(call.model.checked, call.model.disabled, call.model.dark, call.model.reduceMotion),
        view_(controls::createHostingView("NSHostingView")),
        toggle_(model_, view_) {
    json::Value& p = view_->properties;
    p["sizingOptions"] = json::Value::array();
    p["wantsLayer"] = true;
    p["backgroundColor"] = "clear";
    p["clipsToBounds"] = true;
    model_.setOnChange([context, callback](bool value) {
      if (callback) callback(value ? 1 : 0, context);
    });
    // The lambda keeps a raw this pointer, which is why the class cannot be copied and why the
    // destructor clears the binding: the view is shared and may outlive this object.
    controls::setToggleBinding(view_, [this](bool value) { model_.userFlip(value); });
    platform::addSubview(parent, view_);
    // This first render uses the model's default 32 by 20 size. The apply call that follows
    // creation brings in the real rectangle.
    toggle_.render();
  }
  ~HostedNativeSwitch() { controls::setToggleBinding(view_, {}); }
  HostedNativeSwitch(const HostedNativeSwitch&) = delete;
  HostedNativeSwitch& operator=(const HostedNativeSwitch&) = delete;

  // The parent is held weakly, so a destroyed content view locks to null and never equals the
  // non-null content passed in. The switch is then rebuilt.
  bool livesIn(const ViewPtr& content) const { return parent_.lock() == content; }

  // Geometry, appearance, opacity and visibility go straight to the view, so a switch with a
  // pending flip still moves and hides with the page. Only the checked and enabled values are held
  // back, inside the model.
  void apply(const ViewPtr& content, const SwitchCall& call) {
    view_->frame = controls::contentFrame(content, call.rect);
    view_->properties["appearance"] = call.model.dark ? controls::kAppearanceDarkAqua : controls::kAppearanceAqua;
    view_->properties["alphaValue"] = call.opacity;
    view_->hidden = !call.visible;
    // One transaction, animated unless the user asked for reduced motion.
    view_->properties["transactionDisablesAnimations"] = call.model.reduceMotion;
    model_.applyUpdate(call.model);
  }

  // The change handler goes first, so a flip arriving during removal is not reported to the host.
  // The binding itself is dropped later, by the destructor.
  void tearDown() {
    model_.setOnChange(nullptr);
    view_->hidden = true;
    platform::removeFromSuperview(view_);
  }

private:
  std::string id_;
  std::weak_ptr<platform::View> parent_;
  // The order of these members matters: toggle_ is built from model_ and view_, so both must be
  // declared before it.
  SwitchModel model_;
  ViewPtr view_;
  NativeToggle toggle_;
};

using SwitchMap = std::map<std::string, std::unique_ptr<HostedNativeSwitch>>;

// Never destroyed: the views it holds must not outlive the window system at process exit.
SwitchMap& activeSwitches() {
  static auto* registry = new SwitchMap();
  return *registry;
}

// NaN and infinities fail here, as do empty or negative sizes. The origin only has to be finite,
// so a rectangle may start at negative coordinates. Opacity accepts both ends, 0 and 1.
bool acceptable(const SwitchCall& call) {
  const NativeRect& r = call.rect;
  bool finite = std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
                std::isfinite(r.size.height);
  return finite && r.size.width > 0 && r.size.height > 0 && std::isfinite(call.opacity) && call.opacity >= 0 &&
         call.opacity <= 1;
}

// A view that is in no window gives null, which makes the update answer false.
ViewPtr contentViewOf(void* handle) {
  WindowPtr window = platform::windowOf(platform::viewFromHandle(handle));
  return window ? window->contentView : nullptr;
}

// The entry leaves the registry before its view is touched, so the id is already free during
// removal. The iterator is invalid afterwards.
void tearDown(SwitchMap::iterator found) {
  std::unique_ptr<HostedNativeSwitch> hosted = std::move(found->second);
  activeSwitches().erase(found);
  hosted->tearDown();
}

}  // namespace

bool updateAlertToggle(void* view, const char* id, const SwitchCall& call, void* context,
                       corvio_alert_toggle_callback callback) {
  // The thread test comes first, so a call from another thread never reads the registry, which has
  // no lock.
  if (!platform::isMainThread() || view == nullptr || id == nullptr || !acceptable(call)) return false;
  ViewPtr content = contentViewOf(view);
  if (!content) return false;
  SwitchMap& all = activeSwitches();
  auto found = all.find(id);
  // An id seen under a different content view is torn down and created afresh, taking the callback
  // and context of this call.
  if (found != all.end() && !found->second->livesIn(content)) {
    tearDown(found);
    found = all.end();
  }
  if (found == all.end()) {
    if (all.size() >= kMaxSwitches) return false;
    found = all.emplace(id, std::make_unique<HostedNativeSwitch>(id, content, call, context, callback)).first;
  }
  found->second->apply(content, call);
  return true;
}

void removeAlertToggle(const char* id) {
  if (!platform::isMainThread()) return;
  SwitchMap& all = activeSwitches();
  if (id != nullptr) {
    auto found = all.find(id);
    if (found != all.end()) tearDown(found);
    return;
  }
  // Moving the map out empties the registry before any view is removed. The clear is needed
  // because a moved-from map is only promised to be in some valid state. The switches are
  // destroyed when the local map goes out of scope.
  SwitchMap every = std::move(all);
  all.clear();
  for (auto& [key, hosted] : every) hosted->tearDown();
}

}  // namespace corvio::toggle

extern "C" {

int32_t corvio_alert_toggle_update(void* view, const char* control_id, double x, double y, double width,
                                   double height, int32_t checked, int32_t disabled, int32_t visible, int32_t dark,
                                   int32_t reduce_motion, double opacity, void* context,
                                   corvio_alert_toggle_callback callback) {
  corvio::toggle::SwitchCall call;
  call.rect = {{x, y}, {width, height}};
  call.model = {checked != 0, disabled != 0, dark != 0, reduce_motion != 0, width, height};
  call.visible = visible != 0;
  call.opacity = opacity + 0.0;  // negative zero counts as 0
  // No exception may cross the C boundary, so a throw answers 0, just like a refused call.
  try {
    return corvio::toggle::updateAlertToggle(view, control_id, call, context, callback) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void corvio_alert_toggle_remove(const char* control_id) {
  try {
    corvio::toggle::removeAlertToggle(control_id);
  } catch (...) {
  }
}
}
