#include "apple-apps/MusicHelper/search_arguments.h"

#include <cmath>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "apple-apps/MusicHelper/music_failure.h"

namespace corvio::music {
namespace {

using platform::MusicKind;

// True when the text is only white space and line breaks (Unicode White_Space), or empty.
bool blank(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  }
  return true;
}

std::string query(const json::Value& arguments) {
  std::optional<std::string> query = json::stringMember(arguments, "query");
  if (!query || blank(*query)) throw MusicFailure(kInvalidArguments, "Expected music_search with a nonempty query.");
  return *query;
}

std::vector<MusicKind> kinds(const json::Value& arguments) {
  std::string type = json::stringMember(arguments, "type").value_or("all");
  if (type == "all") return {platform::kAllMusicKinds.begin(), platform::kAllMusicKinds.end()};
  if (type == "songs") return {MusicKind::song};
  if (type == "albums") return {MusicKind::album};
  if (type == "artists") return {MusicKind::artist};
  if (type == "playlists") return {MusicKind::playlist};
  throw MusicFailure(kInvalidArguments, "Unsupported Music search type.");
}

// Any JSON number with a whole value is an integer, however large (1e300 is refused, not
// converted); other numbers, booleans and strings are not integers and give the default.
int limit(const json::Value& arguments) {
  const json::Value* limit = json::member(arguments, "limit");
  if (!limit) return kDefaultLimit;
  if (std::optional<std::int64_t> inRange = json::integer(*limit, 1, kMaxLimit)) return static_cast<int>(*inRange);
  std::optional<double> number = json::number(*limit);
  if (number && std::trunc(*number) == *number)
    throw MusicFailure(kInvalidArguments, "Search limit must be between 1 and 100.");
  return kDefaultLimit;
}

}  // namespace

platform::MusicCatalogSearch searchArguments(const json::Value& arguments) {
  platform::MusicCatalogSearch search;
  search.term = query(arguments);
  search.kinds = kinds(arguments);
  search.limit = limit(arguments);
  return search;
}

}  // namespace corvio::music
