// libCorvioCrewButtons: native buttons and focus rings laid over the host window in scopes. Each
// sync replaces the complete set of one scope; views are created once per control and afterwards
// only moved, restyled and re-bound.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "CorvioCrewButtons/control_description.h"
#include "CorvioCrewButtons/crew_buttons.h"
#include "platform/controls.h"
#include "platform/main_thread.h"
#include "platform/window_system.h"

namespace corvio::crew {
namespace {

using platform::NativeRect;
using platform::ViewPtr;
using platform::WindowPtr;
namespace controls = platform::controls;

// Oldest platform release the library works on. Below it supported() is false, and every exported
// function does nothing or answers 0.
constexpr int kFirstRelease = 26;
// Counts scopes across the whole process, empty ones included, since a sync with no controls still
// creates its scope.
constexpr std::size_t kMaxScopes = 16;

// AppKit values the controls are given.
constexpr int kBezelStyleGlass = 16;
constexpr int kButtonTypeMomentaryPushIn = 7;
constexpr int kFocusRingTypeNone = 1;
constexpr int kControlSizeRegular = 0;
constexpr int kBorderShapeCapsule = 1;
constexpr int kBorderShapeCircle = 3;
constexpr int kTintProminenceSecondary = 1;
constexpr int kTintProminencePrimary = 2;
constexpr int kImageOnly = 1;
constexpr int kImageTrailing = 8;
constexpr int kImageScaleProportionallyDown = 0;
constexpr int kGlassStyleRegular = 0;
constexpr double kSymbolPointSize = 14;
constexpr double kSystemFontSize = 13;

// Guards every entry point. The registry and the views have no lock of their own, so refusing
// other threads is what keeps access to them in sequence.
bool supported() { return controls::platformRelease() >= kFirstRelease && platform::isMainThread(); }

json::Value rectValue(const NativeRect& r) {
  return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

const char* appearanceName(bool dark) { return dark ? controls::kAppearanceDarkAqua : controls::kAppearanceAqua; }

void hideFromAccessibility(const ViewPtr& view) {
  view->properties["accessibilityElement"] = false;
  view->properties["accessibilityHidden"] = true;
}

// Owns one native button and the action a click runs. The view is shared and may outlive this
// object, so the click handler, which captures this, is detached in the destructor. Copying is
// deleted because the handler is tied to the address of one object.
class AgentButton {
public:
  AgentButton() : view_(controls::createButton("AgentButton")) {
    json::Value& p = view_->properties;
    p["buttonType"] = kButtonTypeMomentaryPushIn;
    p["focusRingType"] = kFocusRingTypeNone;
    p["controlSize"] = kControlSizeRegular;
    p["font"] = "system";
    p["fontSize"] = kSystemFontSize;
    p["refusesFirstResponder"] = true;
    hideFromAccessibility(view_);
    controls::setAction(view_, [this] { activate(); });
  }
  ~AgentButton() { controls::setAction(view_, {}); }
  AgentButton(const AgentButton&) = delete;
  AgentButton& operator=(const AgentButton&) = delete;

  const ViewPtr& view() const { return view_; }
  void setOnAction(std::function<void()> action) { onAction_ = std::move(action); }

  // Runs the action only if one is set and the button is visible and enabled. A missing "enabled"
  // counts as true, which is the state before the first update.
  void activate() {
    if (!onAction_ || view_->hidden || !view_->properties.value("enabled", true)) return;
    // Copied: the host may tear this button down from inside its own callback.
    std::function<void()> action = onAction_;
    // Touch no member after this call, as the object may be gone. The copy also owns the id string
    // passed to the callback, so that stays valid until the call returns.
    action();
  }

  // Drops the action first, so a click that still reaches the view through another holder does
  // nothing.
  void tearDown() {
    onAction_ = nullptr;
    view_->hidden = true;
    platform::removeFromSuperview(view_);
  }

private:
  ViewPtr view_;
  std::function<void()> onAction_;
};

// The mask path: the outer rounded rectangle and, where it fits, the one inset by a point; with
// the even-odd rule only a one-point rim of glass shows.
json::Value rimPath(const NativeRect& r, double cornerRadius) {
  // Caps the radius at half the shorter side: 100 by 40 with radius 50 gives 20.
  double radius = std::min(cornerRadius, std::min(r.size.width, r.size.height) / 2);
  json::Value path = json::Value::array();
  path.push_back({{"rect", rectValue(r)}, {"cornerRadius", radius}});
  // Takes one point off each side. A ring of 2 by 30 leaves an inner width of 0, so only the outer
  // shape is kept and the mask is a filled one.
  NativeRect inset{{r.origin.x + 1, r.origin.y + 1}, {r.size.width - 2, r.size.height - 2}};
  if (inset.size.width > 0 && inset.size.height > 0) {
    // The inner radius is one point smaller, which keeps the rim evenly thick round the corners
    // (20 becomes 19). An outer radius below 1 gives 0 here, not a negative value.
    path.push_back({{"rect", rectValue(inset)}, {"cornerRadius", std::max(radius - 1, 0.0)}});
  }
  return path;
}

// A glass view masked to a rim. Its visibility has two inputs: the request of the last sync, kept
// in requestedVisible_, and whether its window is key, which can change between syncs.
// applyVisibility() combines them and runs again whenever either one changes.
class AgentFocusRing {
public:
  AgentFocusRing() : view_(controls::createGlassEffectView("AgentFocusRing", NativeRect{})) {
    json::Value& p = view_->properties;
    p["glassStyle"] = kGlassStyleRegular;
    p["wantsLayer"] = true;
    // Starts with an empty frame and path; shapeRim() fills in both on each update.
    p["rimMask"] = {{"fillRule", "evenOdd"}, {"fillColor", "black"}, {"frame", rectValue(NativeRect{})},
                    {"path", json::Value::array()}};
    hideFromAccessibility(view_);
    controls::setHitTestFindsNothing(view_, true);
    observer_ = controls::observeWindowKeyChanges([this](const WindowPtr& window) {
      // Skips changes of other windows, and any change while the ring is in no window.
      if (window && window == platform::windowOf(view_)) applyVisibility();
    });
  }
  // The observer captures this, so it must be removed before the ring goes away.
  ~AgentFocusRing() { controls::removeObserver(observer_); }
  AgentFocusRing(const AgentFocusRing&) = delete;
  AgentFocusRing& operator=(const AgentFocusRing&) = delete;

  const ViewPtr& view() const { return view_; }

  void setRequestedVisible(bool visible) {
    requestedVisible_ = visible;
    applyVisibility();
  }

  // Shown only while its window is the key window, so an inactive host shows no agent focus.
  void applyVisibility() {
    WindowPtr window = platform::windowOf(view_);
    view_->hidden = !(requestedVisible_ && window && platform::isKeyWindow(window));
  }

  // Measures the view itself, so the new frame must be set before this is called.
  void shapeRim(double cornerRadius) {
    NativeRect bounds = platform::boundsOf(view_);
    json::Value& mask = view_->properties["rimMask"];
    // One transaction with implicit actions disabled: the rim follows the ring without animating.
    mask["actionsDisabled"] = true;
    mask["frame"] = rectValue(bounds);
    mask["path"] = rimPath(bounds, cornerRadius);
  }

  void tearDown() {
    view_->hidden = true;
    platform::removeFromSuperview(view_);
  }

private:
  ViewPtr view_;
  bool requestedVisible_ = false;
  controls::ObserverToken observer_ = 0;
};

// One described control: a button with its ring, or a ring alone for focusRing, in which case
// button_ stays null. The type is fixed at construction; replaceControls() builds a new object
// when a description changes it.
class HostedControl {
public:
  HostedControl(ControlType type, const ViewPtr& parent) : type_(type) {
    if (type == ControlType::button) {
      button_ = std::make_unique<AgentButton>();
      button_->view()->properties["bezelStyle"] = kBezelStyleGlass;
      platform::addSubview(parent, button_->view());
    }
    // Added last, so a button's ring lies above its button.
    ring_ = std::make_unique<AgentFocusRing>();
    platform::addSubview(parent, ring_->view());
    // Runs after the ring is in its parent, because the result depends on the window. Nothing is
    // requested yet, so this hides the ring until the first update.
    ring_->applyVisibility();
  }
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  ControlType type() const { return type_; }

  void update(const ControlDescription& d, const ViewPtr& parent, void* context, corvio_crew_buttons_callback callback) {
    NativeRect frame = controls::contentFrame(parent, {{d.bounds.x, d.bounds.y}, {d.bounds.width, d.bounds.height}});
    const char* appearance = appearanceName(d.dark);
    if (button_) updateButton(d, frame, appearance, context, callback);
    const ViewPtr& ring = ring_->view();
    // The frame comes first, as shapeRim() below derives the mask from the view's bounds.
    ring->frame = frame;
    ring->properties["cornerRadius"] = d.cornerRadius;
    ring->properties["appearance"] = appearance;
    ring_->setRequestedVisible(d.visible && d.focused);
    ring_->shapeRim(d.cornerRadius);
  }

  void tearDown() {
    if (button_) button_->tearDown();
    ring_->tearDown();
  }

private:
  // Writes each value on every sync, nulls included, so nothing of an earlier state is left: a
  // button that stops being prominent loses its white bezel and its content tint. An empty title
  // makes an icon button, a circle showing only the image.
  void updateButton(const ControlDescription& d, const NativeRect& frame, const char* appearance, void* context,
                    corvio_crew_buttons_callback callback) {
    const ViewPtr& view = button_->view();
    json::Value& p = view->properties;
    bool titled = !d.title.empty();
    view->frame = frame;
    view->hidden = !d.visible;
    p["appearance"] = appearance;
    p["title"] = d.title;
    p["borderShape"] = titled ? kBorderShapeCapsule : kBorderShapeCircle;
    // The view is hidden from accessibility, so here the label serves only as the tooltip.
    p["toolTip"] = d.accessibilityLabel;
    p["enabled"] = d.enabled;
    p["tintProminence"] = d.prominent ? kTintProminencePrimary : kTintProminenceSecondary;
    p["bezelColor"] = d.prominent ? json::Value("white") : json::Value();
    p["contentTintColor"] = d.prominent ? json::Value{{"colorSpace", "sRGB"}, {"red", 10.0 / 255}, {"green", 10.0 / 255},
                                                      {"blue", 10.0 / 255}, {"alpha", 1}}
                                        : json::Value();
    p["imageName"] = d.symbol.empty() ? json::Value() : json::Value(d.symbol);
    p["imageAccessibilityDescription"] = json::Value();
    p["imagePosition"] = titled ? kImageTrailing : kImageOnly;
    p["imageScaling"] = kImageScaleProportionallyDown;
    p["symbolConfiguration"] = {{"pointSize", kSymbolPointSize}, {"weight", "regular"}};
    // The id is copied because the descriptions are gone once the sync returns. The context is a
    // bare pointer: the host must keep its target alive until a later sync re-binds the control or
    // the control is removed.
    button_->setOnAction([id = d.id, context, callback] {
      if (callback) callback(id.c_str(), context);
    });
  }

  ControlType type_;
  std::unique_ptr<AgentButton> button_;
  std::unique_ptr<AgentFocusRing> ring_;
};

// The parent is held weakly, so a scope does not keep the content view of a closed window alive.
struct HostedScope {
  std::weak_ptr<platform::View> parent;
  std::map<std::string, std::unique_ptr<HostedControl>> controls;

  void remove() {
    for (auto& [id, control] : controls) control->tearDown();
    controls.clear();
  }
};

// Never destroyed: the views it holds must not outlive the window system at process exit.
std::map<std::string, HostedScope>& scopes() {
  static auto* registry = new std::map<std::string, HostedScope>();
  return *registry;
}

// Accepts any view in a window and leads to that window's content view. The result is null when
// the view is in no window.
ViewPtr contentViewOf(void* handle) {
  WindowPtr window = platform::windowOf(platform::viewFromHandle(handle));
  return window ? window->contentView : nullptr;
}

// The scope for a sync into content, rebuilt when its content view was replaced; nothing when a
// new scope would exceed the limit.
HostedScope* scopeFor(const std::string& id, const ViewPtr& content) {
  auto& all = scopes();
  auto found = all.find(id);
  // An expired parent locks to null, which differs from the non-null content, so it counts as
  // replaced too.
  if (found != all.end() && found->second.parent.lock() != content) {
    found->second.remove();
    all.erase(found);
    found = all.end();
  }
  if (found == all.end()) {
    // A rebuilt scope has just given up its own place, so only an id not yet registered can be
    // refused here.
    if (all.size() >= kMaxScopes) return nullptr;
    found = all.emplace(id, HostedScope{content, {}}).first;
  }
  return &found->second;
}

// Brings the scope to the described set: first controls that are no longer named are torn down,
// then each description updates its control or creates it. Ids are unique by now, so no control is
// updated twice.
void replaceControls(HostedScope& scope, const std::vector<ControlDescription>& descriptions, const ViewPtr& content,
                     void* context, corvio_crew_buttons_callback callback) {
  std::erase_if(scope.controls, [&](auto& entry) {
    bool described = std::any_of(descriptions.begin(), descriptions.end(),
                                 [&](const ControlDescription& d) { return d.id == entry.first; });
    if (!described) entry.second->tearDown();
    return !described;
  });
  // New views go on top in the order of the descriptions, while kept ones stay where they are.
  // Reordering the JSON therefore does not restack existing controls.
  for (const ControlDescription& d : descriptions) {
    auto found = scope.controls.find(d.id);
    if (found != scope.controls.end() && found->second->type() != d.type) {
      found->second->tearDown();
      scope.controls.erase(found);
      found = scope.controls.end();
    }
    if (found == scope.controls.end()) {
      found = scope.controls.emplace(d.id, std::make_unique<HostedControl>(d.type, content)).first;
    }
    found->second->update(d, content, context, callback);
  }
}

}  // namespace

bool crewButtonsAvailable() { return supported(); }

// Everything that can refuse the sync is checked before a control is touched: arguments, scope id,
// JSON, window and scope limit. A refused sync thus leaves the controls on screen unchanged.
bool syncCrewButtons(void* view, const char* scopeId, const char* json, void* context,
                     corvio_crew_buttons_callback callback) {
  if (!supported() || view == nullptr || scopeId == nullptr || json == nullptr) return false;
  std::string scope(scopeId);
  if (scope.empty() || scope.size() > kMaxIdBytes) return false;
  std::optional<std::vector<ControlDescription>> descriptions = readControlDescriptions(json);
  if (!descriptions) return false;
  ViewPtr content = contentViewOf(view);
  if (!content) return false;
  HostedScope* hosted = scopeFor(scope, content);
  if (hosted == nullptr) return false;
  replaceControls(*hosted, *descriptions, content, context, callback);
  return true;
}

void removeCrewButtons(const char* scopeId) {
  if (!supported() || scopeId == nullptr) return;
  auto found = scopes().find(scopeId);
  if (found == scopes().end()) return;
  // Moved out of the registry before teardown, so the registry no longer lists the scope while its
  // views are being removed.
  HostedScope scope = std::move(found->second);
  scopes().erase(found);
  scope.remove();
}

void removeAllCrewButtons() {
  if (!supported()) return;
  std::map<std::string, HostedScope> all = std::move(scopes());
  // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
  scopes().clear();
  for (auto& [id, scope] : all) scope.remove();
}

}  // namespace corvio::crew

// Nothing raises across the C boundary; a failure there (memory) answers as a refusal.
extern "C" {

int32_t corvio_crew_buttons_available(void) { return corvio::crew::crewButtonsAvailable() ? 1 : 0; }

int32_t corvio_crew_buttons_sync(void* view, const char* scope_id, const char* controls_json, void* context,
                                 corvio_crew_buttons_callback callback) {
  try {
    return corvio::crew::syncCrewButtons(view, scope_id, controls_json, context, callback) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void corvio_crew_buttons_remove(const char* scope_id) {
  try {
    corvio::crew::removeCrewButtons(scope_id);
  } catch (...) {
  }
}

void corvio_crew_buttons_remove_all(void) {
  try {
    corvio::crew::removeAllCrewButtons();
  } catch (...) {
  }
}
}
