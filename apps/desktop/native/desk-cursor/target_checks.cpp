// Target geometry and checks of the desk cursor.
#include "desk-cursor/target_checks.h"

#include <cmath>

#include "desk-cursor/human_guard.h"
#include "desk-cursor/pointer_output.h"
#include "platform/app_state.h"
#include "platform/main_thread.h"

namespace corvio::desk {

namespace pf = corvio::platform;

namespace {
constexpr std::size_t kMaxWindowList = 512;
constexpr std::size_t kWindowListCountCap = 1000000;
constexpr double kMaxReportedLayer = 100000;

json::Value rectOrEmpty(const PointerRect& rect) { return pointerRectFields(rect).value_or(json::Value::object()); }

PointerPoint centre(const PointerRect& rect) { return {rect.x + rect.width * 0.5, rect.y + rect.height * 0.5}; }
}  // namespace

double pointerScreenTop() {
  auto screens = pf::displays();
  return screens.empty() ? 0 : pf::maxY(pf::screenFrame(screens.front()));
}

PointerRect pointerScreenRect(const pf::NativeRect& rect) {
  return PointerRect{pf::minX(rect), pointerScreenTop() - pf::maxY(rect), rect.size.width, rect.size.height};
}

PointerRect pointerViewRect(const pf::ViewPtr& view) {
  return pointerScreenRect(pf::convertRectToScreen(pf::windowOf(view), pf::convertRectToWindow(view, pf::boundsOf(view))));
}

std::optional<PointerGeometry> pointerWindow(const pf::ViewPtr& handle) {
  if (!pf::isMainThread() || !handle) return std::nullopt;
  auto window = pf::windowOf(handle);
  if (!window) return std::nullopt;
  auto screen = pf::screenOf(window);
  if (!screen) return std::nullopt;
  PointerGeometry geometry;
  geometry.contentBounds = pointerViewRect(handle);
  geometry.windowNumber = window->number;
  geometry.windowBounds = pointerScreenRect(window->frame);
  auto display = pf::displayWithId(screen->id);
  geometry.display = PointerDisplay{screen->id, window->backingScaleFactor,
                                    display ? PointerRect::from(display->bounds) : PointerRect{}};
  auto front = pf::frontmostApplicationPid();
  geometry.foreground = front && *front == pf::currentProcessId() && pf::applicationIsActive();
  geometry.keyWindow = pf::isKeyWindow(window);
  geometry.visible = window->visible && !window->miniaturized && !pf::hiddenOrHasHiddenAncestor(handle);
  geometry.accessibility = pf::accessibilityTrusted();
  geometry.listening = pf::inputListeningAllowed();
  geometry.humanEpoch = deskCursorHumanEpoch();
  geometry.monitorActive = deskCursorMonitorActive();
  return geometry;
}

pf::ViewPtr pointerHit(const pf::WindowPtr& window, PointerPoint point) {
  if (!window || !window->contentView) return nullptr;
  pf::NativePoint screen{point.x, pointerScreenTop() - point.y};
  pf::NativePoint inWindow = pf::convertPointFromScreen(window, screen);
  if (auto above = pf::superviewOf(window->contentView)) inWindow = pf::convertPointFromWindow(above, inWindow);
  return pf::hitTest(window->contentView, inWindow);
}

pf::ViewPtr pointerHostRenderer(const pf::ViewPtr& handle, const PointerRect& viewport) {
  if (!handle || handle->className != "BridgedContentView") return nullptr;
  auto window = pf::windowOf(handle);
  if (!window) return nullptr;
  auto geometry = pointerWindow(handle);
  if (!geometry) return nullptr;
  auto view = pointerHit(window, centre(viewport));
  auto parent = pf::superviewOf(view);
  if (!view || !parent || view->className != "RenderWidgetHostViewCocoa" || parent->className != "WebContentsViewCocoa" ||
      pf::superviewOf(parent) != handle || pf::windowOf(view) != window || view->hidden) {
    return nullptr;
  }
  PointerRect placed = pointerViewRect(view);
  const PointerRect& content = geometry->contentBounds;
  bool fills = std::fabs(placed.x - content.x) < 0.1 && std::fabs(placed.y - content.y) < 0.1 &&
               std::fabs(placed.width - content.width) < 0.1 && std::fabs(placed.height - content.height) < 0.1;
  return fills ? view : nullptr;
}

bool pointerTopmostWindow(PointerPoint point, const pf::WindowPtr& window, json::Value& routing) {
  routing = json::Value{{"branch", "list_unavailable"}, {"listAvailable", false}, {"checkedCount", 0}, {"transparentSkipped", 0}};
  auto list = pf::onScreenWindowList();
  if (!list) return false;
  routing["listAvailable"] = true;
  routing["listCount"] = std::min(list->size(), kWindowListCountCap);
  routing["listWithinBound"] = list->size() <= kMaxWindowList;
  if (list->size() > kMaxWindowList) {
    routing["branch"] = "list_bound";
    return false;
  }
  const auto self = pf::currentProcessId();
  std::int64_t checked = 0;
  std::int64_t skipped = 0;
  for (const auto& entry : *list) {
    routing["checkedCount"] = ++checked;
    json::Value metadata = json::Value::object();
    auto fail = [&](const char* branch) {
      routing["branch"] = branch;
      routing["metadata"] = metadata;
      return false;
    };
    metadata["alphaPresent"] = entry.alpha.has_value();
    metadata["alphaFinite"] = entry.alpha && std::isfinite(*entry.alpha);
    if (!entry.alpha || !std::isfinite(*entry.alpha)) return fail("alpha_invalid");
    if (*entry.alpha <= 0) {
      routing["transparentSkipped"] = ++skipped;
      routing["metadata"] = metadata;
      continue;
    }
    metadata["boundsPresent"] = entry.boundsPresent;
    if (!entry.boundsPresent) return fail("bounds_missing");
    const auto& b = entry.bounds;
    bool boundsValid = std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) &&
                       std::isfinite(b.size.height);
    metadata["boundsValid"] = boundsValid;
    if (!boundsValid) return fail("bounds_invalid");
    metadata["windowNumberPresent"] = entry.number.has_value();
    metadata["ownerPIDPresent"] = entry.ownerPid.has_value();
    if (!entry.number || !entry.ownerPid) return fail("identity_missing");
    if (pf::containsPoint(b, pf::NativePoint{point.x, point.y})) {
      routing["branch"] = "first_covering";
      if (auto fields = pointerRectFields(PointerRect::from(b))) routing["firstCoveringBounds"] = *fields;
      bool windowMatches = window && *entry.number == window->number;
      bool pidMatches = *entry.ownerPid == self;
      routing["firstCoveringWindowMatches"] = windowMatches;
      routing["firstCoveringPIDMatches"] = pidMatches;
      if (entry.layer && std::isfinite(*entry.layer) && std::fabs(*entry.layer) <= kMaxReportedLayer &&
          *entry.layer == std::trunc(*entry.layer)) {
        routing["firstCoveringLayer"] = static_cast<std::int64_t>(*entry.layer);
      }
      routing["metadata"] = metadata;
      return windowMatches && pidMatches;
    }
    routing["metadata"] = metadata;
  }
  routing["branch"] = "no_covering";
  return false;
}

void startTargetDiagnostic(DeskCursor& cursor, std::string_view phase, std::int64_t index, const PointerEvent* item) {
  json::Value diagnostic{{"requestId", cursor.request.id},
                         {"phase", phase},
                         {"branch", "checking"},
                         {"checks", json::Value::object()},
                         {"postedEvents", cursor.posted},
                         {"deliveredEvents", cursor.delivered},
                         {"hasPointerPoint", item != nullptr && item->point.has_value()}};
  if (index >= 0 && index < static_cast<std::int64_t>(kMaxPlanEvents)) diagnostic["eventIndex"] = index;
  cursor.targetDiagnostic = std::move(diagnostic);
}

void targetChecks(DeskCursor& cursor, const json::Value& checks) {
  if (!cursor.targetDiagnostic) return;
  auto& into = (*cursor.targetDiagnostic)["checks"];
  for (const auto& [key, value] : checks.items()) into[key] = value;
}

bool targetFailure(DeskCursor& cursor, std::string_view branch) {
  if (cursor.targetDiagnostic) (*cursor.targetDiagnostic)["branch"] = branch;
  return false;
}

namespace {
void setDiagnostic(DeskCursor& cursor, const char* key, json::Value value) {
  if (cursor.targetDiagnostic) (*cursor.targetDiagnostic)[key] = std::move(value);
}
}  // namespace

bool currentLayout(DeskCursor& cursor) {
  auto handle = cursor.handle.lock();
  auto renderer = cursor.renderer.lock();
  auto window = pf::windowOf(handle);
  targetChecks(cursor, {{"notEnded", !cursor.ended}, {"handlePresent", handle != nullptr},
                        {"rendererPresent", renderer != nullptr}, {"windowPresent", window != nullptr}});
  if (cursor.ended || !handle || !renderer || !window) return targetFailure(cursor, "layout_bindings");
  bool rendererWindowMatches = pf::windowOf(renderer) == window;
  bool rendererVisible = !pf::hiddenOrHasHiddenAncestor(renderer);
  targetChecks(cursor, {{"rendererWindowMatches", rendererWindowMatches}, {"rendererVisible", rendererVisible}});
  if (!rendererWindowMatches || !rendererVisible) return targetFailure(cursor, "layout_renderer");
  auto actual = pointerWindow(handle);
  if (!actual) return targetFailure(cursor, "layout_geometry_missing");
  const PointerGeometry& expected = cursor.request.expected;
  bool layoutMatches = expected.sameLayout(*actual);
  targetChecks(cursor, {{"layoutMatches", layoutMatches},
                        {"windowMatches", expected.windowNumber == actual->windowNumber},
                        {"contentMatches", expected.contentBounds.near(actual->contentBounds)},
                        {"windowBoundsMatch", expected.windowBounds.near(actual->windowBounds)},
                        {"displayMatches", expected.display == actual->display},
                        {"humanEpochMatches", expected.humanEpoch == actual->humanEpoch},
                        {"monitorActive", actual->monitorActive},
                        {"expectedMonitorActive", expected.monitorActive},
                        {"foreground", actual->foreground},
                        {"keyWindow", actual->keyWindow},
                        {"visible", actual->visible},
                        {"accessibility", actual->accessibility},
                        {"listening", actual->listening}});
  json::Value geometry{{"expectedContent", rectOrEmpty(expected.contentBounds)},
                       {"actualContent", rectOrEmpty(actual->contentBounds)},
                       {"expectedWindow", rectOrEmpty(expected.windowBounds)},
                       {"actualWindow", rectOrEmpty(actual->windowBounds)},
                       {"viewport", rectOrEmpty(cursor.request.viewport)}};
  setDiagnostic(cursor, "geometry", geometry);
  if (!layoutMatches || !actual->foreground || !actual->keyWindow || !actual->visible || !actual->accessibility ||
      !actual->listening) {
    return targetFailure(cursor, "layout_native");
  }
  auto found = pointerHostRenderer(handle, cursor.request.viewport);
  bool hostRendererMatches = found && found == renderer;
  targetChecks(cursor, {{"hostRendererMatches", hostRendererMatches}});
  if (!hostRendererMatches) return targetFailure(cursor, "layout_host_renderer");
  PointerRect placed = pointerViewRect(renderer);
  if (auto fields = pointerRectFields(placed)) geometry["renderer"] = *fields;
  setDiagnostic(cursor, "geometry", geometry);
  bool rendererBoundsMatch = cursor.request.viewport.near(placed);
  targetChecks(cursor, {{"rendererBoundsMatch", rendererBoundsMatch}});
  if (!rendererBoundsMatch) return targetFailure(cursor, "layout_renderer_bounds");
  return true;
}

bool target(DeskCursor& cursor, const PointerEvent* item, std::string_view phase, std::int64_t index) {
  startTargetDiagnostic(cursor, phase, index, item);
  if (!currentLayout(cursor)) return false;
  auto handle = cursor.handle.lock();
  auto renderer = cursor.renderer.lock();
  auto window = pf::windowOf(handle);
  if (!handle || !window || !renderer) return targetFailure(cursor, "target_bindings");
  const bool hasPoint = item && item->point;
  PointerPoint point = hasPoint ? *item->point : centre(cursor.request.viewport);
  json::Value routing;
  bool topmost = pointerTopmostWindow(point, window, routing);
  setDiagnostic(cursor, "routing", routing);
  targetChecks(cursor, {{"topmostWindowMatches", topmost}});
  if (!topmost) return targetFailure(cursor, "window_route");
  if (hasPoint) {
    bool inside = cursor.request.viewport.contains(point);
    targetChecks(cursor, {{"pointInViewport", inside}});
    if (!inside) return targetFailure(cursor, "point_outside_viewport");
    auto hit = pointerHit(window, point);
    bool matches = hit && hit == renderer;
    targetChecks(cursor, {{"nativeHitPresent", hit != nullptr}, {"nativeHitMatches", matches}});
    return matches ? true : targetFailure(cursor, "native_hit");
  }
  auto responder = window->responderKind == pf::ResponderKind::view ? window->responderView.lock() : nullptr;
  targetChecks(cursor, {{"responderIsView", responder != nullptr}});
  if (!responder) return targetFailure(cursor, "keyboard_responder_missing");
  bool matches = pf::isDescendantOf(responder, renderer);
  targetChecks(cursor, {{"responderMatches", matches}});
  return matches ? true : targetFailure(cursor, "keyboard_responder");
}

}  // namespace corvio::desk
