// Music authorization through the privacy substitute: the stored status, and the simulated
// user's answer when the status is still undecided.
#include "platform/music_catalog.h"
#include "platform/privacy.h"

namespace corvio::platform {

MusicAuthorizationStatus musicAuthorizationStatus() {
  return static_cast<MusicAuthorizationStatus>(privacy::status(privacy::service::kMusic));
}

MusicAuthorizationStatus requestMusicAuthorization() {
  MusicAuthorizationStatus current = musicAuthorizationStatus();
  if (current != MusicAuthorizationStatus::notDetermined) return current;
  privacy::RequestOutcome outcome =
      privacy::request(privacy::service::kMusic, static_cast<std::int64_t>(MusicAuthorizationStatus::authorized));
  if (outcome.granted) return MusicAuthorizationStatus::authorized;
  // The request itself never fails: a prompt that could not be shown leaves the status undecided.
  if (outcome.errorDomain) return current;
  return MusicAuthorizationStatus::denied;
}

}  // namespace corvio::platform
