// weather_get: current conditions or a daily or hourly forecast for a place, in the destination
// zone's calendar.
#include <charconv>

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/capabilities.h"
#include "apple-apps/GeoHelper/current_location.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "apple-apps/GeoHelper/weather_dates.h"
#include "platform/weather_service.h"

namespace corvio::geo {
namespace {

// Answers a weather request in steps that each depend on the one before: check the entitlement and
// plain arguments, resolve the place and its zone, turn the dates into a UTC interval in that
// zone, then ask the service and wrap its record. Instants are milliseconds since the epoch, and
// intervals are half-open. Failures are raised as exceptions, so output is returned only when both
// the weather and the attribution have arrived.
constexpr int kLongestDailyDays = 10;
constexpr int kLongestHourlyDays = 7;
constexpr dates::Instant kHour = 3600000;

// A place without a zone is still usable: its weather is served with the zone reported as
// "unresolved", and only plain dates are refused.
struct Place {
  platform::Coordinate location;
  std::optional<std::string> zone;  // the destination zone's identifier
};

// The zone of a placemark, when the time-zone database knows it.
std::optional<std::string> knownZone(const std::optional<std::string>& identifier) {
  // Dropping an identifier the database lacks here keeps the reply from naming a zone in which the
  // dates could not be computed.
  if (!identifier || !dates::namedZone(*identifier)) return std::nullopt;
  return identifier;
}

// Looks at the first placemark alone; an empty list means no zone, not a failure.
std::optional<std::string> firstZone(const std::vector<platform::Placemark>& marks) {
  return marks.empty() ? std::nullopt : knownZone(marks.front().timeZone);
}

// Reads one piece of the location text as a whole number text, as a floating-point parser does
// regardless of locale.
std::optional<double> wholeNumber(std::string_view piece) {
  // from_chars rejects a leading plus, so "+52.5" needs it removed. "+-5" keeps its plus and is
  // refused; stripped, it would read as -5.
  if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-') piece.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece must be consumed, so "52N" is no number. "nan" and "inf" do pass here and are
  // left to coordinate().
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Splits at commas, trims spaces and tabs and drops blank pieces, so "1,,2" gives two. The views
// point into text, which must outlive them.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view piece = text.substr(start, comma - start);
    std::size_t first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) result.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
    start = comma + 1;
  }
  return result;
}

// Two numeric pieces are coordinates; anything else, such as "Berlin, Germany", is looked up whole
// as an address.
Place namedPlace(const std::string& location) {
  std::vector<std::string_view> parts = pieces(location);
  if (parts.size() == 2) {
    auto latitude = wholeNumber(parts[0]);
    auto longitude = wholeNumber(parts[1]);
    if (latitude && longitude) {
      // Out-of-range numbers raise here and are not retried as an address: "95, 10" gets the
      // coordinate failure.
      platform::Coordinate at = coordinate(json::Value{{"latitude", *latitude}, {"longitude", *longitude}});
      // Reverse geocoding supplies just the zone; the typed coordinates are kept.
      return Place{at, firstZone(reverseGeocode(at))};
    }
  }
  platform::Placemark mark = resolvedPlace(location);
  if (!mark.location) throw ToolFailure("location_not_found", "The location has no coordinates.");
  return Place{*mark.location, knownZone(mark.timeZone)};
}

Place weatherPlace(const json::Value& arguments) {
  if (has(arguments, "location")) return namedPlace(text(arguments, "location"));
  CurrentLocation locator;
  platform::LocationFix fix = locator.get();
  return Place{fix.coordinate, firstZone(reverseGeocode(fix.coordinate))};
}

platform::Instant instantOf(dates::Instant milliseconds) {
  return platform::Instant(std::chrono::duration_cast<platform::Instant::duration>(std::chrono::milliseconds(milliseconds)));
}

// The service's records are the writer's text already: the reply carries them as they stand,
// with no second reading and writing of every forecast.
json::Value encoded(platform::EncodedRecord record) { return json::writtenText(std::move(record.json)); }

// For daily requests both ends are starts of days in the destination zone; for hourly ones they
// keep the minutes of the request.
struct Interval {
  dates::Instant first;
  dates::Instant endExclusive;
};

// Turns the date arguments into the interval to request, or raises. start_date must be present;
// the caller checks that.
Interval checkedInterval(const json::Value& arguments, bool daily, const std::optional<std::string>& zoneName) {
  std::string startText = text(arguments, "start_date");
  std::optional<std::string> endText;
  if (has(arguments, "end_date")) endText = text(arguments, "end_date");
  std::optional<dates::Zone> destination = zoneName ? dates::namedZone(*zoneName) : std::nullopt;
  // Ten characters is the length of YYYY-MM-DD, which needs a zone to mean anything. The test is
  // on length alone and comes before parsing, so other ten-character texts get this message too.
  if (!destination && (perceivedLength(startText) == 10 || (endText && perceivedLength(*endText) == 10)))
    invalid("Destination timezone could not be resolved. Supply date-times with an explicit timezone.");
  // Without a zone, days are counted in UTC.
  dates::Zone zone = destination ? *destination : *dates::fixedZone(0);
  dates::Instant start = weatherDate(startText, zone, daily);
  dates::Instant end = endText ? weatherDate(*endText, zone, daily) : start;
  dates::Instant first = daily ? startOfDay(start, zone) : start;
  dates::Instant last = daily ? startOfDay(end, zone) : end;
  // The end is included: 1 to 10 May ends at the start of 11 May, and an hourly end of 11:30 gives
  // 12:30. With no end_date this makes one day or one hour.
  dates::Instant endExclusive = daily ? daysLater(last, 1, zone) : last + kHour;
  // The limit steps through the calendar, not fixed hours: ten Berlin days from 22 October 2024
  // last 241 hours and must still pass.
  dates::Instant longest = daily ? daysLater(first, kLongestDailyDays, zone) : sameTimeDaysLater(first, kLongestHourlyDays, zone);
  if (last < first || endExclusive > longest) invalid("Weather interval is reversed or exceeds 10 daily / 7 hourly days.");
  dates::Instant now = dates::now();
  if (daily) {
    dates::Instant floor = weatherDate("2021-08-01", zone, true);
    // Today is one of the ten days: on 1 May the end may reach the start of 11 May, so 10 May is
    // the last date accepted.
    if (first < floor || endExclusive > daysLater(startOfDay(now, zone), kLongestDailyDays, zone))
      invalid("Daily weather supports history since 2021-08-01 and the next 10 days.");
  } else {
    // Measuring from the start of the hour lets a request for 10:05 pass at 10:20.
    dates::Instant hourStart = startOfHour(now, zone);
    if (first < hourStart || endExclusive > sameTimeDaysLater(hourStart, kLongestHourlyDays, zone))
      invalid("Hourly weather supports the current hour through the next 7 days.");
  }
  return {first, endExclusive};
}

}  // namespace

json::Value weather(const json::Value& arguments) {
  if (!hasWeatherEntitlement())
    throw ToolFailure("weather_entitlement_required",
                      "Weather requires Corvio's own Apple Developer WeatherKit capability and a signed helper with "
                      "com.apple.developer.weatherkit. Tarnwick accounts or credentials are not used. This development "
                      "helper has no WeatherKit entitlement.");
  std::string granularity = "daily";
  if (has(arguments, "granularity")) {
    granularity = text(arguments, "granularity");
    if (granularity != "daily" && granularity != "hourly") invalid("granularity must be daily or hourly.");
  }
  // Checked before the place is resolved, so a malformed request costs no geocoding or location
  // fix.
  if (has(arguments, "end_date") && !has(arguments, "start_date")) invalid("end_date requires start_date.");
  Place place = weatherPlace(arguments);
  platform::WeatherService service;
  json::Value output{{"provider", "Apple Weather"}, {"location", coordinates(place.location)},
                     {"timezone", place.zone.value_or("unresolved")}};
  platform::EncodedRecord record;
  // Without a start date the answer is current conditions, whatever granularity says.
  if (!has(arguments, "start_date")) {
    record = awaitAnswer<platform::EncodedRecord>([&](auto handler) { service.currentWeather(place.location, std::move(handler)); });
    output["kind"] = "current";
    output["interval"] = json::Value::object();
  } else {
    bool daily = granularity == "daily";
    // Needs the resolved zone, and must finish before the forecast call so that a refused interval
    // does not reach the service.
    Interval interval = checkedInterval(arguments, daily, place.zone);
    auto from = instantOf(interval.first);
    auto until = instantOf(interval.endExclusive);
    record = awaitAnswer<platform::EncodedRecord>([&](auto handler) {
      if (daily) service.dailyForecast(place.location, from, until, std::move(handler));
      else service.hourlyForecast(place.location, from, until, std::move(handler));
    });
    output["kind"] = granularity;
    output["interval"] = json::Value{{"start", dates::timestamp(interval.first)}, {"end_exclusive", dates::timestamp(interval.endExclusive)}};
  }
  output["data"] = encoded(std::move(record));
  // A second wait with its own 20-second bound; if it fails, the weather already received is
  // discarded.
  auto attribution = awaitAnswer<platform::EncodedRecord>([&](auto handler) { service.attribution(std::move(handler)); });
  output["attribution"] = encoded(std::move(attribution));
  return output;
}

}  // namespace corvio::geo
