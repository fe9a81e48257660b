// music-helper: music catalog search and music permission.
#include "apple-apps/MusicHelper/music_helper.h"
#include "platform/privacy.h"

int main() {
  // The request's permission, entitlement and information-key reads share one connection.
  corvio::platform::privacy::ReadSession privacyReads;
  corvio::protocol::serve(corvio::music::kRules, corvio::music::tools());
  return 0;
}
