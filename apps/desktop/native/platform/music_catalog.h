#pragma once
// The music service: the user's music authorization and the music catalog search.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvio::platform {

// Errors of the catalog search, as the service reports them.
inline constexpr const char* kMusicCatalogErrorDomain = "MusicCatalogErrorDomain";
inline constexpr std::int64_t kMusicCatalogUnavailable = 1;  // there is no catalog to search

// The user's music authorization, in the platform's numbering. Other values may appear (a newer
// platform) and must be tolerated.
enum class MusicAuthorizationStatus : std::int64_t { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

MusicAuthorizationStatus musicAuthorizationStatus();

// Asks the user for music access (the platform may show its prompt and wait for the answer) and
// returns the resulting status. Only an undecided status is asked about; a decided one is returned
// as it is. Raises NativeError when the platform cannot be asked.
MusicAuthorizationStatus requestMusicAuthorization();

enum class MusicKind { song, album, artist, playlist };
inline constexpr std::array<MusicKind, 4> kAllMusicKinds{MusicKind::song, MusicKind::album, MusicKind::artist,
                                                        MusicKind::playlist};

// One catalog entry. Which members a kind has: song (artist, album?, url?, durationSeconds?),
// album (artist, url?), artist (none), playlist (curator?, url?).
struct MusicCatalogItem {
  std::string id;
  std::string name;
  std::string artist;
  std::optional<std::string> album;
  std::optional<std::string> curator;
  std::optional<std::string> url;
  std::optional<double> durationSeconds;
};

struct MusicCatalogSearch {
  std::string term;              // as the user typed it; the service decides how it matches
  std::vector<MusicKind> kinds;  // the kinds to search
  int limit = 10;                // at most this many items of each kind
};

// Items of each kind in the catalog's order; kinds not searched are empty.
struct MusicCatalogResponse {
  std::vector<MusicCatalogItem> songs;
  std::vector<MusicCatalogItem> albums;
  std::vector<MusicCatalogItem> artists;
  std::vector<MusicCatalogItem> playlists;
};

// Raises NativeError{kMusicCatalogErrorDomain, kMusicCatalogUnavailable} when there is no
// catalog, and another NativeError when it cannot be read.
MusicCatalogResponse searchMusicCatalog(const MusicCatalogSearch& search);

}  // namespace corvio::platform
