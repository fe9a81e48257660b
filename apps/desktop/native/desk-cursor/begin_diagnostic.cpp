// The begin diagnostic of the desk cursor.
#include "desk-cursor/begin_diagnostic.h"

#include "desk-cursor/operation.h"
#include "desk-cursor/pointer_output.h"
#include "desk-cursor/target_checks.h"
#include "platform/main_thread.h"

namespace corvio::desk {

namespace pf = corvio::platform;

namespace {
constexpr std::size_t kMaxIdCharacters = 128;
constexpr std::size_t kMaxClassCharacters = 120;
constexpr std::size_t kMaxAncestors = 16;

// Holds the latest diagnostic as JSON text. Only pointerRecordBegin assigns it, and each call
// replaces the text before it.
std::optional<std::string>& stored() {
  static std::optional<std::string> text;
  return text;
}

// The first `limit` characters (code points) of UTF-8 text, never splitting one.
std::string firstCharacters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    // Bytes of the form 10xxxxxx continue a character; any other byte starts one. The limit is
    // tested only at a start, so the cut never falls inside a character: "éa" with limit 1 passes
    // both bytes of é and stops at a.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (characters == limit) break;
      ++characters;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

// Lists the views from the one hit up through its superviews, ending with the handle. If the
// handle is not among them, the walk goes on to the top view or the limit. Without a hit the list
// is empty.
json::Value ancestorsOf(const pf::ViewPtr& hit, const pf::ViewPtr& handle, const PointerRect& viewport, bool& truncated) {
  json::Value list = json::Value::array();
  truncated = false;
  for (auto view = hit; view; view = pf::superviewOf(view)) {
    // Tested only when there is a further view to add, so a chain of exactly 16 views is complete
    // and a 17th sets truncated.
    if (list.size() == kMaxAncestors) {
      truncated = true;
      break;
    }
    PointerRect placed = pointerViewRect(view);
    json::Value entry{{"className", firstCharacters(view->className, kMaxClassCharacters)},
                      {"hidden", pf::hiddenOrHasHiddenAncestor(view)},
                      {"isHandle", view == handle},
                      {"matchesViewport", placed.near(viewport)}};
    if (auto bounds = pointerRectFields(placed)) {
      entry["bounds"] = *bounds;
      // View minus viewport: a view at x 110 against a viewport at x 100 gives 10.
      entry["delta"] = json::Value{{"x", placed.x - viewport.x}, {"y", placed.y - viewport.y},
                                   {"width", placed.width - viewport.width}, {"height", placed.height - viewport.height}};
    }
    list.push_back(std::move(entry));
    if (view == handle) break;
  }
  return list;
}

bool anyQuarantined() {
  for (const auto& [id, cursor] : pointerOperations()) {
    if (cursor->heldInputQuarantined) return true;
  }
  return false;
}
}  // namespace

// Builds the diagnostic in stages, each adding only what its facts allow. A check that could not
// be made is left out, so a missing key means "not measured", while false means measured and
// failed.
void pointerRecordBegin(std::string_view branch, const BeginFacts& facts) {
  json::Value checks{{"requestValid", facts.request != nullptr && branch != "request_invalid"},
                     {"hostRendererFound", facts.renderer != nullptr},
                     {"localMonitorInstalled", facts.localMonitorInstalled},
                     {"heldInputQuarantined", pf::isMainThread() && anyQuarantined()}};
  json::Value diagnostic{{"bridgeBranch", "native"}, {"branch", branch},
                         {"effects", branch == "accepted" ? "accepted" : "not_started"}};
  if (facts.request) {
    diagnostic["requestId"] = firstCharacters(facts.request->id, kMaxIdCharacters);
    checks["viewportInContent"] = facts.request->expected.contentBounds.contains(facts.request->viewport);
  }
  if (auto measured = pointerWindow(facts.handle)) {
    checks["foreground"] = measured->foreground;
    checks["keyWindow"] = measured->keyWindow;
    checks["visible"] = measured->visible;
    checks["accessibility"] = measured->accessibility;
    checks["listening"] = measured->listening;
    checks["monitorActive"] = measured->monitorActive;
    // Compares the state the request expected with the state measured now, field by field, so that
    // a refusal can be traced to the part that changed.
    if (facts.request) {
      const auto& expected = facts.request->expected;
      checks["layoutMatches"] = expected.sameLayout(*measured);
      checks["humanEpochMatches"] = expected.humanEpoch == measured->humanEpoch;
      checks["windowMatches"] = expected.windowNumber == measured->windowNumber;
      checks["contentMatches"] = expected.contentBounds.near(measured->contentBounds);
      checks["windowBoundsMatch"] = expected.windowBounds.near(measured->windowBounds);
      checks["displayMatches"] = expected.display == measured->display;
    }
  }
  // The checks are moved out here, so new ones have to be added above this line.
  diagnostic["checks"] = std::move(checks);
  auto window = pf::windowOf(facts.handle);
  if (facts.request && window) {
    const PointerRect& viewport = facts.request->viewport;
    // Tests the centre of the viewport: at (100, 100) with 800 x 600 that is (500, 400). The
    // ancestors then show which views lie between that point and the handle.
    auto hit = pointerHit(window, PointerPoint{viewport.x + viewport.width * 0.5, viewport.y + viewport.height * 0.5});
    json::Value target{{"handleClass", firstCharacters(facts.handle->className, kMaxClassCharacters)},
                       {"centerHitClass", hit ? json::Value(firstCharacters(hit->className, kMaxClassCharacters)) : json::Value()}};
    if (auto fields = pointerRectFields(viewport)) target["viewport"] = *fields;
    bool truncated = false;
    target["ancestors"] = ancestorsOf(hit, facts.handle, viewport, truncated);
    target["truncated"] = truncated;
    diagnostic["target"] = std::move(target);
  }
  // Assigned even when writing fails, so an older begin's text is never taken for this one.
  stored() = json::tryWrite(diagnostic);
}

const std::optional<std::string>& lastPointerBeginDiagnostic() { return stored(); }

}  // namespace corvio::desk
