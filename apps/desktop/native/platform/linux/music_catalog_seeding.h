#pragma once
// Seeding the substitute's music catalog (admin program and tests only).
#include <cstddef>
#include <stdexcept>

#include "platform/json.h"

namespace corvio::platform::music {

// A seed document that is not acceptable; the message names the item and the member.
struct SeedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Appends the items of a JSON array to the catalog (created when missing), after those already
// there, all or none. Each item: {"kind": "song"|"album"|"artist"|"playlist", "id", "name", and per
// kind "artist", "album", "curator", "url", "duration_seconds" as the search reports them}.
// Returns how many were added. Raises SeedError for a bad document, NativeError when the catalog
// cannot be written.
std::size_t seedMusicCatalog(const json::Value& items);

// Removes the catalog, so searches fail as on a system without one.
void removeMusicCatalog();

}  // namespace corvio::platform::music
