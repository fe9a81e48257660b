#pragma once
// Catalog items as the tool reports them: one JSON object per item, optional members only when
// the catalog has a value.
#include "platform/json.h"
#include "platform/music_catalog.h"

namespace corvio::music {

// {"albums", "artists", "playlists", "scope", "songs"}: the items of each searched kind in the
// catalog's order, an empty array for each kind not searched.
json::Value searchOutput(platform::MusicCatalogReader& catalog, const platform::MusicCatalogSearch& search);

}  // namespace corvio::music
