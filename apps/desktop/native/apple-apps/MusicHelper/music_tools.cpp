#include "apple-apps/MusicHelper/music_tools.h"

#include <memory>

#include "apple-apps/MusicHelper/authorization.h"
#include "apple-apps/MusicHelper/catalog_items.h"
#include "apple-apps/MusicHelper/music_failure.h"
#include "apple-apps/MusicHelper/search_arguments.h"

namespace corvio::music {
namespace {

// The process answers one request and ends: the catalog is left open, and reachable, for the end
// of the process to release with everything else, instead of being closed before the reply is
// written (closing takes its schema and its index readers apart one by one: some 50,000
// instructions, a twentieth of a search that finds nothing). Only the last search's stays open:
// each holds a read transaction, which would keep a seeding from committing.
platform::MusicCatalogReader& openCatalog(const std::string& term) {
  static auto* const opened = new std::unique_ptr<platform::MusicCatalogReader>();
  opened->reset();
  *opened = std::make_unique<platform::MusicCatalogReader>(term);
  return **opened;
}

}  // namespace

json::Value status() {
  return json::Value{{"authorization", authorizationName(platform::musicAuthorizationStatus())},
                     {"provider", "MusicKit"},
                     {"requiresTarnwickAccount", false},
                     {"usageDescriptionConfigured", hasUsageDescription()}};
}

json::Value requestPermission(const json::Value& arguments) {
  // Without the usage description the platform would refuse the prompt; never show it then.
  if (json::stringMember(arguments, "permission") != "music" || !hasUsageDescription())
    throw MusicFailure(kEntitlementRequired,
                       "Request music access from Corvio's own MusicKit-enabled app with NSMusicHelperUsageDescription.");
  return json::Value{{"authorization", authorizationName(platform::requestMusicAuthorization())},
                     {"permission", "music"}};
}

json::Value musicSearch(const json::Value& arguments) {
  platform::MusicCatalogSearch search = searchArguments(arguments);
  if (!hasUsageDescription())
    throw MusicFailure(kEntitlementRequired,
                       "Catalog search requires Corvio's own MusicKit-enabled app identity and NSMusicHelperUsageDescription.");
  // Search never asks for permission itself.
  if (platform::musicAuthorizationStatus() != platform::MusicAuthorizationStatus::authorized)
    throw MusicFailure(kPermissionRequired, "Authorize Corvio's own Apple Music access in macOS privacy settings.");
  return searchOutput(openCatalog(search.term), search);
}

}  // namespace corvio::music
