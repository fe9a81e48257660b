// music-helper: music catalog search and music permission.
#include "apple-apps/MusicHelper/music_helper.h"

int main() { return corvio::music::MusicHelper::main(); }
