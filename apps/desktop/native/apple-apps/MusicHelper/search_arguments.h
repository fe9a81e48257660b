#pragma once
// The arguments of "music_search", checked in the order the tool answers them.
#include "platform/json.h"
#include "platform/music_catalog.h"

namespace corvio::music {

inline constexpr int kDefaultLimit = 10;
inline constexpr int kMaxLimit = 100;

// The term (untrimmed), the selected kinds and the limit; raises MusicFailure for the first
// argument that is not acceptable.
platform::MusicCatalogSearch searchArguments(const json::Value& arguments);

}  // namespace corvio::music
