// Target geometry and checks of the desk cursor.
#include "desk-cursor/target_checks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "desk-cursor/human_guard.h"
#include "platform/app_state.h"
#include "platform/main_thread.h"

namespace corvio::desk {

namespace pf = corvio::platform;

namespace {
// A longer window list is refused outright, not cut short; the limit bounds the work done for each
// check.
constexpr std::size_t kMaxWindowList = 512;
// Caps only the count that is reported. The decision about list length uses the real size.
constexpr std::size_t kWindowListCountCap = 1000000;
// Layers of greater magnitude are left out of the diagnostic; they do not affect the routing
// result.
constexpr double kMaxReportedLayer = 100000;

PointerPoint centre(const PointerRect& rect) { return {rect.x + rect.width * 0.5, rect.y + rect.height * 0.5}; }
}  // namespace

// The top edge of the first display is the reference for flipping between bottom-origin screen
// coordinates and the top-origin global space. Without displays it is 0.
double pointerScreenTop() {
  auto screens = pf::displays();
  return screens.empty() ? 0 : pf::maxY(pf::screenFrame(screens.front()));
}

PointerRect pointerScreenRect(const pf::NativeRect& rect) {
  // The upper edge of the native rectangle becomes the new y. With a screen top of 900, a
  // rectangle at y 100 with height 200 has its upper edge at 300 and gets y 600.
  return PointerRect{pf::minX(rect), pointerScreenTop() - pf::maxY(rect), rect.size.width, rect.size.height};
}

PointerRect pointerViewRect(const pf::ViewPtr& view) {
  return pointerScreenRect(pf::convertRectToScreen(pf::windowOf(view), pf::convertRectToWindow(view, pf::boundsOf(view))));
}

// Returns nothing off the main thread or when the handle, its window or its screen is missing.
// Every other unfavourable condition, such as a hidden view or an inactive monitor, is reported in
// the fields and left for the caller to judge.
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
  // The display's bounds are copied without the flip applied to the window and view frames. A
  // display that is not found by its id leaves default bounds.
  geometry.display = PointerDisplay{screen->id, window->backingScaleFactor,
                                    display ? PointerRect::from(display->bounds) : PointerRect{}};
  auto front = pf::frontmostApplicationPid();
  // Both facts are needed: this process owns the frontmost application, and the application
  // regards itself as active. An unknown frontmost process counts as not foreground.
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
  // Undoes the flip of pointerScreenRect: with a screen top of 900, a global y of 600 becomes 300
  // from the bottom.
  pf::NativePoint screen{point.x, pointerScreenTop() - point.y};
  pf::NativePoint inWindow = pf::convertPointFromScreen(window, screen);
  // A hit test takes its point in the coordinates of the tested view's superview, so the point
  // goes one level above the content view. Without a superview the window coordinates are used as
  // they are.
  if (auto above = pf::superviewOf(window->contentView)) inWindow = pf::convertPointFromWindow(above, inWindow);
  return pf::hitTest(window->contentView, inWindow);
}

namespace {
struct PlacedRenderer {
  pf::ViewPtr view;
  PointerRect placed;  // global display space
};

// The renderer view filling the host view, found at the viewport's centre, against the host
// view's content bounds already measured.
std::optional<PlacedRenderer> hostRendererWithin(const pf::ViewPtr& handle, const pf::WindowPtr& window,
                                                 const PointerRect& content, const PointerRect& viewport) {
  if (handle->className != "BridgedContentView") return std::nullopt;
  // Probing the centre finds whichever view would receive a click there, so a view lying over the
  // renderer at that spot makes the checks below fail.
  auto view = pointerHit(window, centre(viewport));
  auto parent = pf::superviewOf(view);
  // The null tests come first because the class names are read through both pointers. The chain
  // must be exact: the renderer's parent is the web contents view, and that view's parent is the
  // host itself.
  if (!view || !parent || view->className != "RenderWidgetHostViewCocoa" || parent->className != "WebContentsViewCocoa" ||
      pf::superviewOf(parent) != handle || pf::windowOf(view) != window || view->hidden) {
    return std::nullopt;
  }
  PointerRect placed = pointerViewRect(view);
  // The tolerance absorbs rounding in the coordinate conversions. A width differing by 0.05 still
  // fills the host view, and one differing by 0.2 does not.
  bool fills = std::fabs(placed.x - content.x) < 0.1 && std::fabs(placed.y - content.y) < 0.1 &&
               std::fabs(placed.width - content.width) < 0.1 && std::fabs(placed.height - content.height) < 0.1;
  if (!fills) return std::nullopt;
  return PlacedRenderer{std::move(view), placed};
}
}  // namespace

// Takes a full geometry measurement just to obtain the content bounds, so it inherits the
// conditions of pointerWindow, including the main thread. A caller that has already measured can
// use hostRendererWithin directly, as currentLayout does.
pf::ViewPtr pointerHostRenderer(const pf::ViewPtr& handle, const PointerRect& viewport) {
  if (!handle) return nullptr;
  auto window = pf::windowOf(handle);
  if (!window) return nullptr;
  auto geometry = pointerWindow(handle);
  if (!geometry) return nullptr;
  auto found = hostRendererWithin(handle, window, geometry->contentBounds, viewport);
  return found ? found->view : nullptr;
}

// Walks the on-screen windows in list order, front to back, and lets the first one that is not
// fully transparent and covers the point decide. The result is true only if that window has both
// the expected number and this process as owner. The routing record is reset first, so nothing
// from an earlier call survives in it.
bool pointerTopmostWindow(PointerPoint point, const pf::WindowPtr& window, WindowRouting& routing) {
  routing = WindowRouting{};
  auto list = pf::onScreenWindowList();
  if (!list) return false;
  routing.listAvailable = true;
  routing.listCount = std::min(list->size(), kWindowListCountCap);
  routing.listWithinBound = list->size() <= kMaxWindowList;
  if (list->size() > kMaxWindowList) {
    routing.branch = "list_bound";
    return false;
  }
  const auto self = pf::currentProcessId();
  for (const auto& entry : *list) {
    ++routing.checkedCount;
    // The diagnostic keeps what was looked at of the last window checked.
    WindowMetadata& metadata = routing.metadata.emplace();
    // An entry that cannot be read ends the search with a refusal, because it might be the window
    // covering the point; skipping it could credit a window underneath.
    auto fail = [&](std::string_view branch) {
      routing.branch = branch;
      return false;
    };
    metadata.alphaPresent = entry.alpha.has_value();
    metadata.alphaFinite = entry.alpha && std::isfinite(*entry.alpha);
    if (!entry.alpha || !std::isfinite(*entry.alpha)) return fail("alpha_invalid");
    // This test precedes the bounds and identity tests, so a fully transparent window with
    // incomplete data is skipped instead of failing the search. An alpha of 0.01 still counts as
    // covering.
    if (*entry.alpha <= 0) {
      ++routing.transparentSkipped;
      continue;
    }
    metadata.boundsPresent = entry.boundsPresent;
    if (!entry.boundsPresent) return fail("bounds_missing");
    const auto& b = entry.bounds;
    bool boundsValid = std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) &&
                       std::isfinite(b.size.height);
    metadata.boundsValid = boundsValid;
    if (!boundsValid) return fail("bounds_invalid");
    metadata.windowNumberPresent = entry.number.has_value();
    metadata.ownerPIDPresent = entry.ownerPid.has_value();
    if (!entry.number || !entry.ownerPid) return fail("identity_missing");
    // List bounds and the point are compared directly, without a flip, as both use the top-origin
    // global space.
    if (pf::containsPoint(b, pf::NativePoint{point.x, point.y})) {
      routing.branch = "first_covering";
      routing.firstCoveringBounds = PointerRect::from(b);
      bool windowMatches = window && *entry.number == window->number;
      bool pidMatches = *entry.ownerPid == self;
      routing.firstCoveringWindowMatches = windowMatches;
      routing.firstCoveringPIDMatches = pidMatches;
      // The finite, range and whole-number tests make the cast exact. A layer of 3.5 or a missing
      // layer stays unreported, and the verdict below is the same either way.
      if (entry.layer && std::isfinite(*entry.layer) && std::fabs(*entry.layer) <= kMaxReportedLayer &&
          *entry.layer == std::trunc(*entry.layer)) {
        routing.firstCoveringLayer = static_cast<std::int64_t>(*entry.layer);
      }
      return windowMatches && pidMatches;
    }
  }
  routing.branch = "no_covering";
  return false;
}

// Replaces any earlier diagnostic, so the record describes only the current check. An index
// outside 0 to 4095 leaves eventIndex unset.
void startTargetDiagnostic(DeskCursor& cursor, std::string_view phase, std::int64_t index, const PointerEvent* item) {
  TargetDiagnostic& diagnostic = cursor.targetDiagnostic.emplace();
  diagnostic.phase = phase;
  diagnostic.postedEvents = cursor.posted;
  diagnostic.deliveredEvents = cursor.delivered;
  diagnostic.hasPointerPoint = item != nullptr && item->point.has_value();
  if (index >= 0 && index < static_cast<std::int64_t>(kMaxPlanEvents)) diagnostic.eventIndex = index;
}

// Records results without influencing them: with no diagnostic started it does nothing, and
// callers make their decisions from their own variables.
void targetChecks(DeskCursor& cursor, std::initializer_list<std::pair<TargetCheck, bool>> checks) {
  if (!cursor.targetDiagnostic) return;
  for (const auto& [check, passed] : checks) cursor.targetDiagnostic->checks.set(check, passed);
}

// Returns false in every case so that a caller can name the failing stage and leave in one
// statement.
bool targetFailure(DeskCursor& cursor, std::string_view branch) {
  if (cursor.targetDiagnostic) cursor.targetDiagnostic->branch = branch;
  return false;
}

// Compares the live window state with what the request expected, in stages: bindings, renderer,
// native geometry, host renderer, renderer bounds. Each stage records its results before deciding,
// so a refusal leaves the reason in the diagnostic. The first failing stage ends the check, and
// checks of later stages stay unrecorded.
bool currentLayout(DeskCursor& cursor) {
  auto handle = cursor.handle.lock();
  auto renderer = cursor.renderer.lock();
  auto window = pf::windowOf(handle);
  targetChecks(cursor, {{TargetCheck::notEnded, !cursor.ended()}, {TargetCheck::handlePresent, handle != nullptr},
                        {TargetCheck::rendererPresent, renderer != nullptr}, {TargetCheck::windowPresent, window != nullptr}});
  if (cursor.ended() || !handle || !renderer || !window) return targetFailure(cursor, "layout_bindings");
  bool rendererWindowMatches = pf::windowOf(renderer) == window;
  bool rendererVisible = !pf::hiddenOrHasHiddenAncestor(renderer);
  targetChecks(cursor, {{TargetCheck::rendererWindowMatches, rendererWindowMatches},
                        {TargetCheck::rendererVisible, rendererVisible}});
  if (!rendererWindowMatches || !rendererVisible) return targetFailure(cursor, "layout_renderer");
  auto actual = pointerWindow(handle);
  if (!actual) return targetFailure(cursor, "layout_geometry_missing");
  const PointerGeometry& expected = cursor.request.expected;
  bool layoutMatches = expected.sameLayout(*actual);
  // The individual comparisons show which part differed. The decision further down uses only
  // layoutMatches and the five flags for foreground, key window, visibility, accessibility and
  // listening.
  targetChecks(cursor, {{TargetCheck::layoutMatches, layoutMatches},
                        {TargetCheck::windowMatches, expected.windowNumber == actual->windowNumber},
                        {TargetCheck::contentMatches, expected.contentBounds.near(actual->contentBounds)},
                        {TargetCheck::windowBoundsMatch, expected.windowBounds.near(actual->windowBounds)},
                        {TargetCheck::displayMatches, expected.display == actual->display},
                        {TargetCheck::humanEpochMatches, expected.humanEpoch == actual->humanEpoch},
                        {TargetCheck::monitorActive, actual->monitorActive},
                        {TargetCheck::expectedMonitorActive, expected.monitorActive},
                        {TargetCheck::foreground, actual->foreground},
                        {TargetCheck::keyWindow, actual->keyWindow},
                        {TargetCheck::visible, actual->visible},
                        {TargetCheck::accessibility, actual->accessibility},
                        {TargetCheck::listening, actual->listening}});
  // Points into the cursor's own diagnostic so that the renderer's placement can be added once it
  // is known. It stays null without a diagnostic and would dangle if the diagnostic were replaced
  // before its last use below.
  TargetGeometry* geometry = nullptr;
  if (cursor.targetDiagnostic) {
    geometry = &cursor.targetDiagnostic->geometry.emplace(TargetGeometry{expected.contentBounds, actual->contentBounds,
                                                                         expected.windowBounds, actual->windowBounds,
                                                                         cursor.request.viewport, std::nullopt});
  }
  if (!layoutMatches || !actual->foreground || !actual->keyWindow || !actual->visible || !actual->accessibility ||
      !actual->listening) {
    return targetFailure(cursor, "layout_native");
  }
  // The geometry just measured is the host's: measuring it again to find the renderer would repeat
  // every window system query above.
  auto found = hostRendererWithin(handle, window, actual->contentBounds, cursor.request.viewport);
  // Finding a suitable renderer is not enough: it must be the same view object the cursor was
  // bound to, so a renderer that was swapped for another fails here.
  bool hostRendererMatches = found && found->view == renderer;
  targetChecks(cursor, {{TargetCheck::hostRendererMatches, hostRendererMatches}});
  if (!hostRendererMatches) return targetFailure(cursor, "layout_host_renderer");
  // The renderer is the view just found, so its placement is the one measured there.
  PointerRect placed = found->placed;
  if (geometry) geometry->renderer = placed;
  // The placement is already known to match the host's content bounds; this ties the requested
  // viewport to the same rectangle.
  bool rendererBoundsMatch = cursor.request.viewport.near(placed);
  targetChecks(cursor, {{TargetCheck::rendererBoundsMatch, rendererBoundsMatch}});
  if (!rendererBoundsMatch) return targetFailure(cursor, "layout_renderer_bounds");
  return true;
}

// Decides whether input may go to the bound renderer now. After the shared layout check, an item
// with a point is tested by where it would land, and anything else by where keyboard focus sits.
// The diagnostic must be started first, because the routing record below is created inside it
// without a null test.
bool target(DeskCursor& cursor, const PointerEvent* item, std::string_view phase, std::int64_t index) {
  startTargetDiagnostic(cursor, phase, index, item);
  if (!currentLayout(cursor)) return false;
  // The weak references are locked again because currentLayout gave up its own strong ones on
  // returning.
  auto handle = cursor.handle.lock();
  auto renderer = cursor.renderer.lock();
  auto window = pf::windowOf(handle);
  if (!handle || !window || !renderer) return targetFailure(cursor, "target_bindings");
  const bool hasPoint = item && item->point;
  // Without a point, the viewport's centre stands for the window, so keyboard input also requires
  // this window to be topmost there.
  PointerPoint point = hasPoint ? *item->point : centre(cursor.request.viewport);
  WindowRouting& routing = cursor.targetDiagnostic->routing.emplace();
  bool topmost = pointerTopmostWindow(point, window, routing);
  targetChecks(cursor, {{TargetCheck::topmostWindowMatches, topmost}});
  if (!topmost) return targetFailure(cursor, "window_route");
  if (hasPoint) {
    bool inside = cursor.request.viewport.contains(point);
    targetChecks(cursor, {{TargetCheck::pointInViewport, inside}});
    if (!inside) return targetFailure(cursor, "point_outside_viewport");
    // The layout check only probed the centre. Another view may cover the renderer at this
    // particular point, so the hit test is repeated here.
    auto hit = pointerHit(window, point);
    bool matches = hit && hit == renderer;
    targetChecks(cursor, {{TargetCheck::nativeHitPresent, hit != nullptr}, {TargetCheck::nativeHitMatches, matches}});
    return matches ? true : targetFailure(cursor, "native_hit");
  }
  // A first responder that is not a view, or whose view is gone, yields null and is refused.
  auto responder = window->responderKind == pf::ResponderKind::view ? window->responderView.lock() : nullptr;
  targetChecks(cursor, {{TargetCheck::responderIsView, responder != nullptr}});
  if (!responder) return targetFailure(cursor, "keyboard_responder_missing");
  // Focus may sit on a view nested inside the renderer, so ancestry is tested instead of identity.
  bool matches = pf::isDescendantOf(responder, renderer);
  targetChecks(cursor, {{TargetCheck::responderMatches, matches}});
  return matches ? true : targetFailure(cursor, "keyboard_responder");
}

}  // namespace corvio::desk
