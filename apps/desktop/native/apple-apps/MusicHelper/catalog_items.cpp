#include "apple-apps/MusicHelper/catalog_items.h"

#include <algorithm>
#include <limits>

#include "platform/native_error.h"

namespace corvio::music {
namespace {

using platform::MusicCatalogItemView;
using platform::MusicKind;

// An item's members are written in ascending key order, the order the reply keeps them in.
void member(json::TextWriter& writer, json::Name key, std::string_view value) {
  writer.key(key);
  writer.value(value);
}

void optionalMember(json::TextWriter& writer, json::Name key, const std::optional<std::string_view>& value) {
  if (value) member(writer, key, *value);
}

void song(json::TextWriter& writer, const MusicCatalogItemView& item) {
  optionalMember(writer, "album", item.album);
  member(writer, "artist", item.artist);
  if (item.durationSeconds) {
    writer.key(json::Name("duration_seconds"));
    writer.value(json::Value(*item.durationSeconds));
  }
  member(writer, "id", item.id);
  member(writer, "name", item.name);
  optionalMember(writer, "url", item.url);
}

void album(json::TextWriter& writer, const MusicCatalogItemView& item) {
  member(writer, "artist", item.artist);
  member(writer, "id", item.id);
  member(writer, "name", item.name);
  optionalMember(writer, "url", item.url);
}

void artist(json::TextWriter& writer, const MusicCatalogItemView& item) {
  member(writer, "id", item.id);
  member(writer, "name", item.name);
}

void playlist(json::TextWriter& writer, const MusicCatalogItemView& item) {
  optionalMember(writer, "curator", item.curator);
  member(writer, "id", item.id);
  member(writer, "name", item.name);
  optionalMember(writer, "url", item.url);
}

using ItemMembers = void (*)(json::TextWriter&, const MusicCatalogItemView&);

// Writes the output as the catalog hands its items over: no item is copied, no tree is built.
// An item the writer refuses (text that is not UTF-8, a duration that is not finite) makes the
// whole output one that cannot be written, as a tree holding that item would be, and the serve
// loop answers with its fixed reply for that. The search still reads on to its end, so that a
// catalog that cannot be read is reported as such.
class OutputWriter {
public:
  OutputWriter(platform::MusicCatalogReader& catalog, const platform::MusicCatalogSearch& search)
      : catalog_(catalog), search_(search) {}

  json::Value write() {
    writer_.beginObject();
    kind("albums", MusicKind::album, album);
    kind("artists", MusicKind::artist, artist);
    kind("playlists", MusicKind::playlist, playlist);
    writer_.key(json::Name("scope"));
    writer_.value("apple_music_catalog");
    kind("songs", MusicKind::song, song);
    writer_.endObject();
    if (refused_) return json::Value(std::numeric_limits<double>::quiet_NaN());
    return json::writtenText(writer_.take());
  }

private:
  void kind(json::Name key, MusicKind kind, ItemMembers members) {
    writer_.key(key);
    writer_.beginArray();
    if (std::ranges::find(search_.kinds, kind) != search_.kinds.end())
      catalog_.items(kind, search_.limit, [&](const MusicCatalogItemView& item) { this->item(item, members); });
    writer_.endArray();
  }

  void item(const MusicCatalogItemView& item, ItemMembers members) {
    if (refused_) return;
    try {
      writer_.beginObject();
      members(writer_, item);
      writer_.endObject();
    } catch (const platform::NativeError&) {
      refused_ = true;  // the text written so far is unfinished, and is dropped
    }
  }

  platform::MusicCatalogReader& catalog_;
  const platform::MusicCatalogSearch& search_;
  json::TextWriter writer_;
  bool refused_ = false;
};

}  // namespace

json::Value searchOutput(platform::MusicCatalogReader& catalog, const platform::MusicCatalogSearch& search) {
  return OutputWriter(catalog, search).write();
}

}  // namespace corvio::music
