#pragma once
// Catalog items as the tool reports them: one JSON object per item, optional members only when
// the catalog has a value.
#include <vector>

#include "platform/json.h"
#include "platform/music_catalog.h"

namespace corvio::music {

// {"scope", "songs", "albums", "artists", "playlists"}, each array in the catalog's order.
json::Value searchOutput(const platform::MusicCatalogResponse& response);

}  // namespace corvio::music
