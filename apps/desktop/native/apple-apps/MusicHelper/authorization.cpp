/*
 * Turns the platform's music authorization status into fixed text names and checks that the
 * information dictionary holds a usage description.
 */
#include "apple-apps/MusicHelper/authorization.h"

#include "platform/privacy.h"

namespace corvio::music {

const char* authorizationName(platform::MusicAuthorizationStatus status) {
  using Status = platform::MusicAuthorizationStatus;
  switch (status) {
    case Status::notDetermined: return "not_determined";
    case Status::denied: return "denied";
    case Status::restricted: return "restricted";
    case Status::authorized: return "authorized";
  }
  // The switch has no default, so a status outside the four lands here.
  return "unknown";
}

bool hasUsageDescription() {
  std::optional<std::string> description = platform::privacy::infoValue("NSMusicHelperUsageDescription");
  return description && !description->empty();
}

}  // namespace corvio::music
