// Map search and completion against the simulated world.
#include "platform/map_search.h"

#include "platform/linux/world_answer.h"

namespace corvio::platform {
namespace {

constexpr int kMostItems = 100;
constexpr int kMostCompletions = 25;

// Absent and empty parts are skipped before the separator is added, so no stray comma appears:
// "Main St", nothing, "France" gives "Main St, France", and no usable part gives an empty string.
std::string joined(std::initializer_list<const std::optional<std::string>*> parts) {
  std::string text;
  for (const auto* part : parts) {
    if (!*part || (*part)->empty()) continue;
    if (!text.empty()) text += ", ";
    text += **part;
  }
  return text;
}

// The title falls back from the item's name to the placemark's name, then to the street parts.
// Only an absent name falls through; a present but empty one is kept.
SearchCompletion completionOf(const world::Place& place) {
  const Placemark& mark = place.item.placemark;
  std::optional<std::string> title = place.item.name ? place.item.name : mark.name;
  if (!title) title = joined({&mark.thoroughfare, &mark.subThoroughfare});
  return {*title, joined({&mark.thoroughfare, &mark.locality, &mark.country})};
}

}  // namespace

void LocalSearch::start(std::function<void(Outcome<std::vector<MapItem>>)> handler) {
  world::answerLater<std::vector<MapItem>>(
      [request = request_](world::World& world) {
        std::vector<MapItem> items;
        // An exact comparison: any other value of resultTypes leaves the search open to all
        // places.
        bool pointsOnly = request.resultTypes == kResultTypePointOfInterest;
        for (auto& place : world.findPlaces(request.naturalLanguageQuery, world::PlaceMatch::search, request.region, pointsOnly, kMostItems))
          items.push_back(std::move(place.item));
        return items;
      },
      std::move(handler));
}

SearchCompleter::SearchCompleter() : alive_(std::make_shared<bool>(true)) {}
SearchCompleter::~SearchCompleter() { *alive_ = false; }

// Like the platform's completer, results are reported as they are refined: once for the places
// that match, then once more with the same list.
void SearchCompleter::setQueryFragment(const std::string& fragment) {
  // The flag is captured by value and tested first, because delegate_ is read through this, which
  // dangles once the completer is destroyed.
  auto report = [this, alive = alive_](Outcome<std::vector<SearchCompletion>> outcome) {
    if (!*alive || !delegate_) return;
    if (auto* error = std::get_if<NativeError>(&outcome)) return delegate_->completerDidFail(*error);
    const auto& results = std::get<std::vector<SearchCompletion>>(outcome);
    delegate_->completerDidUpdateResults(results);
    // The first report may clear the delegate or destroy the completer, so the posted one checks
    // both again and carries its own copy of the results.
    postToMainLoop([this, alive, results] {
      if (*alive && delegate_) delegate_->completerDidUpdateResults(results);
    });
  };
  // The query works on copies, so later changes to the completer's types or region do not affect a
  // pending answer.
  world::answerLater<std::vector<SearchCompletion>>(
      [fragment, types = resultTypes_, region = region_](world::World& world) {
        std::vector<SearchCompletion> results;
        bool pointsOnly = types == kResultTypePointOfInterest;
        for (const auto& place : world.findPlaces(fragment, world::PlaceMatch::search, region, pointsOnly, kMostCompletions))
          results.push_back(completionOf(place));
        return results;
      },
      std::move(report));
}

}  // namespace corvio::platform
