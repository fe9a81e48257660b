#pragma once
// What the platform grants music-helper: the music authorization and the usage description.
#include "platform/music_catalog.h"

namespace corvio::music {

// "not_determined", "denied", "restricted", "authorized", or "unknown" for any other status.
const char* authorizationName(platform::MusicAuthorizationStatus status);

// True when the information dictionary holds a nonempty NSMusicHelperUsageDescription. Not
// trimmed: a description of white space still counts as configured.
bool hasUsageDescription();

}  // namespace corvio::music
