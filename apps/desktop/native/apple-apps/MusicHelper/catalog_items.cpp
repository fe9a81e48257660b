/*
 * Builds the JSON answer to a catalog search. searchOutput hands each result list to mapped
 * together with the converter for its kind, and mapped calls that converter on one item after
 * another. The converters keep no state.
 */
#include "apple-apps/MusicHelper/catalog_items.h"

namespace corvio::music {
namespace {

using platform::MusicCatalogItem;

json::Value song(const MusicCatalogItem& item) {
  json::Value object{{"id", item.id}, {"name", item.name}, {"artist", item.artist}};
  json::putIfPresent(object, "album", item.album);
  json::putIfPresent(object, "url", item.url);
  // Tested by presence, not by value, so a duration of zero is still written.
  if (item.durationSeconds) object["duration_seconds"] = *item.durationSeconds;
  return object;
}

json::Value album(const MusicCatalogItem& item) {
  json::Value object{{"id", item.id}, {"name", item.name}, {"artist", item.artist}};
  json::putIfPresent(object, "url", item.url);
  return object;
}

json::Value artist(const MusicCatalogItem& item) { return json::Value{{"id", item.id}, {"name", item.name}}; }

json::Value playlist(const MusicCatalogItem& item) {
  json::Value object{{"id", item.id}, {"name", item.name}};
  json::putIfPresent(object, "curator", item.curator);
  json::putIfPresent(object, "url", item.url);
  return object;
}

json::Value mapped(const std::vector<MusicCatalogItem>& items, json::Value (*map)(const MusicCatalogItem&)) {
  // Starting from an explicit array makes an empty list come out as an empty array.
  json::Value array = json::Value::array();
  for (const MusicCatalogItem& item : items) array.push_back(map(item));
  return array;
}

}  // namespace

// The four lists are written even when empty, so readers need not test for the keys.
json::Value searchOutput(const platform::MusicCatalogResponse& response) {
  return json::Value{{"scope", "apple_music_catalog"},
                     {"songs", mapped(response.songs, song)},
                     {"albums", mapped(response.albums, album)},
                     {"artists", mapped(response.artists, artist)},
                     {"playlists", mapped(response.playlists, playlist)}};
}

}  // namespace corvio::music
