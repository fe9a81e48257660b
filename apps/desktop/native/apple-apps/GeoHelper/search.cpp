// location_search: map search, nearby points of interest and type-ahead completion; and
// resolvedPlace, one place for an address.
#include <cmath>

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "platform/map_search.h"
#include "platform/surface_distance.h"

namespace corvio::geo {
namespace {

// Per-type rules: the highest limit a caller may ask for, and the radius in meters used when none
// is given.
struct SearchType {
  const char* name;
  std::int64_t maxLimit;
  double defaultRadius;
};
constexpr SearchType kTypes[] = {{"search", 50, 10000}, {"nearby", 30, 5000}, {"autocomplete", 10, 10000}};

const SearchType& searchType(const json::Value& arguments) {
  std::string name = text(arguments, "type");
  for (const auto& type : kTypes)
    if (name == type.name) return type;
  invalid("type must be search, nearby, or autocomplete.");
}

std::int64_t limit(const json::Value& arguments, const SearchType& type) {
  // The default of 10 skips the range check, so no type may have a maxLimit below 10; autocomplete
  // sits exactly on it.
  if (!has(arguments, "limit")) return 10;
  double value = number(arguments, "limit");
  // The rounding test refuses fractions: 2.5 rounds to 3 and differs, while 3.0 equals its rounded
  // value and passes. The cast below is therefore exact.
  if (value < 1 || value > static_cast<double>(type.maxLimit) || value != std::round(value))
    invalid("limit must be an integer between 1 and " + std::to_string(type.maxLimit) + ".");
  return static_cast<std::int64_t>(value);
}

double radius(const json::Value& arguments, const SearchType& type) {
  if (!has(arguments, "radius")) return type.defaultRadius;
  double value = number(arguments, "radius");
  // The upper bound is inclusive: 1000000 passes and 1000000.5 does not.
  if (!(value > 0 && value <= 1000000)) invalid("radius must be greater than zero and at most 1000000 meters.");
  return value;
}

// Owns one completer and the pending continuation of the task waiting on it.
class Autocomplete : public platform::SearchCompleterDelegate {
public:
  std::vector<platform::SearchCompletion> search(const std::string& query, const std::optional<platform::Region>& region) {
    // Everything the completer needs is set before the query text, because setting the text is
    // what starts the completion. The continuation is suspended before that too, so an immediate
    // answer is not missed.
    completer_.setDelegate(this);
    completer_.setResultTypes(platform::kResultTypeAddress | platform::kResultTypePointOfInterest);
    if (region) completer_.setRegion(*region);
    continuation_.suspend();
    completer_.setQueryFragment(query);
    auto outcome = continuation_.wait(kServiceAnswerBound);
    // Detached before any of the exits below, so a timeout or an error also leaves no delegate
    // behind.
    completer_.setDelegate(nullptr);
    if (!outcome) serviceDidNotAnswer();
    if (auto* error = std::get_if<platform::NativeError>(&*outcome)) throw *error;
    // The explicit move is needed because the vector sits inside the local outcome and would
    // otherwise be copied.
    return std::move(std::get<std::vector<platform::SearchCompletion>>(*outcome));
  }

  void completerDidUpdateResults(const std::vector<platform::SearchCompletion>& results) override {
    continuation_.resume(results);
  }
  void completerDidFail(const platform::NativeError& error) override { continuation_.resume(error); }

private:
  platform::SearchCompleter completer_;
  Continuation<platform::Outcome<std::vector<platform::SearchCompletion>>> continuation_;
};

// Starts from the placemark's row, then lets the item's own values win: a name or time zone on the
// item replaces the one from its placemark, and a missing one leaves it as it was.
json::Value itemRow(const platform::MapItem& item) {
  json::Value row = placemark(item.placemark);
  if (item.name) row["name"] = *item.name;
  if (item.phoneNumber) row["phone"] = *item.phoneNumber;
  if (item.url) row["url"] = *item.url;
  if (item.pointOfInterestCategory) row["category"] = *item.pointOfInterestCategory;
  if (item.timeZone) row["timezone"] = *item.timeZone;
  return row;
}

json::Value mapItemRows(const std::string& query, const SearchType& type, std::int64_t limit, double radius,
                        const std::optional<platform::Coordinate>& center, const std::optional<platform::Region>& region) {
  bool nearby = std::string_view(type.name) == "nearby";
  // A nearby search asks for points of interest only; a plain search takes addresses as well.
  platform::LocalSearchRequest request{query, region, nearby ? platform::kResultTypePointOfInterest
                                                            : platform::kResultTypeAddress | platform::kResultTypePointOfInterest};
  auto items = awaitAnswer<std::vector<platform::MapItem>>(
      [&](auto handler) { platform::LocalSearch(request).start(std::move(handler)); });
  json::Value rows = json::Value::array();
  for (const auto& item : items) {
    // Counts the rows kept, not the items seen, so items dropped for their distance do not use up
    // the limit.
    if (static_cast<std::int64_t>(rows.size()) >= limit) break;
    json::Value row = itemRow(item);
    if (center) {
      // An item without a coordinate has no distance; nearby cannot place it within the radius.
      if (!item.placemark.location) {
        if (nearby) continue;
      } else {
        double distance = platform::surfaceDistance(*center, *item.placemark.location);
        // The request's region is a rectangle, so it reaches further than the radius at its
        // corners: with radius 5000 they lie about 7071 meters from the center. An item exactly at
        // the radius stays. A plain search keeps farther items and only reports their distance.
        if (nearby && distance > radius) continue;
        row["distance_meters"] = distance;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

json::Value search(const json::Value& arguments) {
  // The type is resolved first, since the bounds of the limit and the default radius depend on it.
  const SearchType& type = searchType(arguments);
  std::string query = text(arguments, "query");
  std::int64_t count = limit(arguments, type);
  // Checked even when there is no center to apply it to, so a bad radius fails for each type.
  double meters = radius(arguments, type);
  // One of the two keys is enough to count as a center; coordinate() then rejects the call by
  // naming the missing one.
  bool hasCenter = has(arguments, "latitude") || has(arguments, "longitude");
  if (std::string_view(type.name) == "nearby" && !hasCenter) invalid("nearby requires latitude and longitude.");
  std::optional<platform::Coordinate> center;
  std::optional<platform::Region> region;
  if (hasCenter) {
    center = coordinate(arguments);
    // The radius reaches out both ways from the center, so each span is twice as long: 5000 gives
    // 10000.
    region = platform::Region{*center, 2 * meters, 2 * meters};
  }
  json::Value rows = json::Value::array();
  if (std::string_view(type.name) == "autocomplete") {
    Autocomplete completer;
    for (const auto& completion : completer.search(query, region)) {
      if (static_cast<std::int64_t>(rows.size()) >= count) break;
      rows.push_back(json::Value{{"title", completion.title}, {"subtitle", completion.subtitle}});
    }
  } else {
    rows = mapItemRows(query, type, count, meters, center, region);
  }
  return json::Value{{"provider", "Apple MapKit"}, {"type", type.name}, {"results", rows}};
}

// Returns a place that is sure to have a location, or raises. Several matches are an error rather
// than a silent choice of the first, because a route to the wrong town would look just as valid.
platform::Placemark resolvedPlace(const std::string& query) {
  std::vector<platform::Placemark> marks = geocodeAddress(query);
  if (marks.empty() || !marks.front().location)
    throw ToolFailure("location_not_found", "No location matched '" + query + "'. Supply a more specific address.");
  if (marks.size() > 1)
    throw ToolFailure("ambiguous_location", "Multiple locations matched '" + query + "'. Supply a more specific address.");
  return marks.front();
}

}  // namespace corvio::geo
