// music-helper: music catalog search and music permission.
#include "apple-apps/MusicHelper/music_helper.h"

int main() {
  corvio::protocol::serve(corvio::music::kRules, corvio::music::tools());
  return 0;
}
