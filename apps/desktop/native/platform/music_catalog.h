#pragma once
// The music service: the user's music authorization and the music catalog search.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// One catalog entry as a search hands it over. Its texts are the catalog's own, not copies: they
// stay valid only while the reader it is handed to runs. Which members a kind has: song (artist,
// album?, url?, durationSeconds?), album (artist, url?), artist (none), playlist (curator?, url?).
struct MusicCatalogItemView {
  std::string_view id;
  std::string_view name;
  std::string_view artist;
  std::optional<std::string_view> album;
  std::optional<std::string_view> curator;
  std::optional<std::string_view> url;
  std::optional<double> durationSeconds;
};

struct MusicCatalogSearch {
  std::string term;              // as the user typed it; the service decides how it matches
  std::vector<MusicKind> kinds;  // the kinds to search
  int limit = 10;                // at most this many items of each kind
};

using MusicItemReader = std::function<void(const MusicCatalogItemView&)>;

// The catalog, open for the search of one term: the term is prepared once, then each kind is read
// on its own. Raises NativeError{kMusicCatalogErrorDomain, kMusicCatalogUnavailable} when there is
// no catalog, and another NativeError when it cannot be read.
class MusicCatalogReader {
public:
  explicit MusicCatalogReader(const std::string& term);
  ~MusicCatalogReader();
  MusicCatalogReader(const MusicCatalogReader&) = delete;
  MusicCatalogReader& operator=(const MusicCatalogReader&) = delete;

  // Hands at most `limit` items of the kind that match the term to `read`, in the catalog's order.
  void items(MusicKind kind, int limit, const MusicItemReader& read);

private:
  struct Search;
  std::unique_ptr<Search> search_;
};

}  // namespace corvio::platform
