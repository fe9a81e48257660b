// The music catalog substitute: what seeding accepts (all or none) and what a search finds.
#include "platform/music_catalog.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/music_catalog_seeding.h"
#include "platform/linux/music_catalog_store.h"
#include "platform/native_error.h"
#include "test-support/helper_process.h"

namespace corvio::platform {
namespace {

class MusicCatalogTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  static std::size_t seed(const std::string& items) { return music::seedMusicCatalog(json::read(items)); }

  static std::vector<std::string> ids(const std::string& term, MusicKind kind, int limit = 10) {
    MusicCatalogResponse response = searchMusicCatalog({term, {kind}, limit});
    std::vector<std::string> found;
    for (const auto* items : {&response.songs, &response.albums, &response.artists, &response.playlists})
      for (const auto& item : *items) found.push_back(item.id);
    return found;
  }

  corvio::testing::TemporaryDirectory root;
};

struct BadSeed {
  const char* name;
  std::string items;
  std::string message;
};
void PrintTo(const BadSeed& c, std::ostream* out) { *out << c.name; }

class MusicCatalogBadSeeds : public MusicCatalogTest, public ::testing::WithParamInterface<BadSeed> {};

// A bad item anywhere leaves the catalog exactly as it was.
TEST_P(MusicCatalogBadSeeds, AreRefusedWhole) {
  seed(R"([{"kind":"artist","id":"r0","name":"Kept Artist"}])");
  const std::string items = R"([{"kind":"artist","id":"r1","name":"New Artist"},)" + GetParam().items + "]";
  try {
    seed(items);
    ADD_FAILURE() << "accepted";
  } catch (const music::SeedError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
  EXPECT_EQ(ids("artist", MusicKind::artist), std::vector<std::string>{"r0"});
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicCatalogBadSeeds, ::testing::Values(
  BadSeed{"not_object", "5", "item 1: not an object"},
  BadSeed{"no_kind", R"({"id":"x","name":"x"})", "item 1: \"kind\" must be song, album, artist or playlist"},
  BadSeed{"plural_kind", R"({"kind":"songs","id":"x","name":"x","artist":"a"})", "item 1: \"kind\" must be song, album, artist or playlist"},
  BadSeed{"no_id", R"({"kind":"artist","name":"x"})", "item 1: \"id\" is missing"},
  BadSeed{"empty_id", R"({"kind":"artist","id":"","name":"x"})", "item 1: \"id\" must be a nonempty string"},
  BadSeed{"numeric_name", R"({"kind":"artist","id":"x","name":1})", "item 1: \"name\" must be a nonempty string"},
  BadSeed{"song_without_artist", R"({"kind":"song","id":"x","name":"x"})", "item 1: \"artist\" is missing"},
  BadSeed{"member_of_another_kind", R"({"kind":"album","id":"x","name":"x","artist":"a","album":"b"})", "item 1: \"album\" is not a member of album items"},
  BadSeed{"unknown_member", R"({"kind":"artist","id":"x","name":"x","genre":"jazz"})", "item 1: \"genre\" is not a member of artist items"},
  BadSeed{"relative_url", R"({"kind":"playlist","id":"x","name":"x","url":"music.example/x"})", "item 1: \"url\" must be an absolute URL"},
  BadSeed{"url_scheme_digit", R"({"kind":"playlist","id":"x","name":"x","url":"1http://x"})", "item 1: \"url\" must be an absolute URL"},
  BadSeed{"negative_duration", R"({"kind":"song","id":"x","name":"x","artist":"a","duration_seconds":-1})", "item 1: \"duration_seconds\" must be a number of seconds"},
  BadSeed{"duration_string", R"({"kind":"song","id":"x","name":"x","artist":"a","duration_seconds":"3"})", "item 1: \"duration_seconds\" must be a number of seconds"},
  BadSeed{"duplicate_id", R"({"kind":"artist","id":"r0","name":"Other Artist"})", "item 1: artist id \"r0\" is already in the catalog"}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(MusicCatalogTest, DocumentMustBeAnArray) {
  EXPECT_THROW(seed(R"({"kind":"artist","id":"r0","name":"x"})"), music::SeedError);
  EXPECT_FALSE(std::filesystem::exists(music::catalogPath()));
}

TEST_F(MusicCatalogTest, ImportsAppendInOrderAndIdsArePerKind) {
  EXPECT_EQ(seed(R"([{"kind":"artist","id":"x","name":"Echo One"},{"kind":"album","id":"x","name":"Echo Two","artist":"a"}])"), 2u);
  EXPECT_EQ(seed(R"([{"kind":"artist","id":"y","name":"Echo Three"}])"), 1u);
  EXPECT_EQ(ids("echo", MusicKind::artist), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ids("echo", MusicKind::album), std::vector<std::string>{"x"});
}

TEST_F(MusicCatalogTest, MatchesIndexedAndShortTermsAlike) {
  seed(R"([{"kind":"artist","id":"1","name":"STRASSE"},{"kind":"artist","id":"2","name":"Straße"},
           {"kind":"artist","id":"3","name":"ﬁne"},{"kind":"artist","id":"4","name":"Ab"}])");
  EXPECT_EQ(ids("strasse", MusicKind::artist), (std::vector<std::string>{"1", "2"}));  // full case folding
  EXPECT_EQ(ids("fine", MusicKind::artist), std::vector<std::string>{"3"});            // compatibility forms
  EXPECT_EQ(ids("SS", MusicKind::artist), (std::vector<std::string>{"1", "2"}));       // short term, same folding
  EXPECT_EQ(ids("b", MusicKind::artist), std::vector<std::string>{"4"});
  EXPECT_EQ(ids("a", MusicKind::artist, 2), (std::vector<std::string>{"1", "2"}));     // limit stops the walk
}

// The index finds candidates by the term's beginning; the whole term decides.
TEST_F(MusicCatalogTest, LongTermsMatchWhole) {
  seed(R"([{"kind":"artist","id":"blue","name":"Midnight Summer Serenade in Blue"},
           {"kind":"artist","id":"red","name":"Midnight Summer Serenade in Red"},
           {"kind":"artist","id":"nul","name":"Mid\u0000night"}])");
  EXPECT_EQ(ids("MIDNIGHT SUMMER SERENADE IN RED", MusicKind::artist), std::vector<std::string>{"red"});
  EXPECT_EQ(ids("midnight summer serenade", MusicKind::artist), (std::vector<std::string>{"blue", "red"}));
  EXPECT_EQ(ids(std::string("mid\0night", 9), MusicKind::artist), std::vector<std::string>{"nul"});
  EXPECT_EQ(ids("midnight summer " + std::string(100000, 'x'), MusicKind::artist), std::vector<std::string>{});
}

// Short terms walk the folded index; a catalog seeded before it existed is walked without it and
// gets it at its next seeding.
TEST_F(MusicCatalogTest, CatalogWithoutTheFoldedIndexAnswersAlike) {
  seed(R"([{"kind":"song","id":"s1","name":"Ab","artist":"X"},{"kind":"artist","id":"a1","name":"Cab"},
           {"kind":"song","id":"s2","name":"Q","artist":"Bob"},{"kind":"song","id":"s3","name":"Zed","artist":"Y"}])");
  auto foldedIndexes = [] {
    sqlite::Database db(music::catalogPath(), "");
    auto query = db.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'music_items_folded'");
    query.step();
    return query.integer(0);
  };
  const std::vector<std::string> songsWithB{"s1", "s2"};
  EXPECT_EQ(foldedIndexes(), 1);
  EXPECT_EQ(ids("B", MusicKind::song), songsWithB);
  {
    sqlite::Database db(music::catalogPath(), "");
    db.execute("DROP INDEX music_items_folded; PRAGMA user_version=1");
    music::finishSeeding(db);
  }
  EXPECT_EQ(ids("B", MusicKind::song), songsWithB);
  EXPECT_EQ(ids("b", MusicKind::artist), std::vector<std::string>{"a1"});
  seed("[]");
  EXPECT_EQ(foldedIndexes(), 1);
  EXPECT_EQ(ids("B", MusicKind::song), songsWithB);
}

TEST_F(MusicCatalogTest, MissingOrBrokenCatalogIsAnErrorNeverAnEmptyAnswer) {
  try {
    searchMusicCatalog({"blue", {MusicKind::song}, 10});
    ADD_FAILURE() << "answered without a catalog";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), kMusicCatalogErrorDomain);
    EXPECT_EQ(error.code(), kMusicCatalogUnavailable);
  }
  EXPECT_FALSE(std::filesystem::exists(music::catalogPath()));  // a search never creates one

  std::ofstream(music::catalogPath()) << "not a database";
  EXPECT_THROW(searchMusicCatalog({"blue", {MusicKind::song}, 10}), NativeError);

  std::filesystem::remove(music::catalogPath());
  seed(R"([{"kind":"artist","id":"r0","name":"Blue"}])");
  EXPECT_EQ(ids("blue", MusicKind::artist), std::vector<std::string>{"r0"});
  music::removeMusicCatalog();
  EXPECT_THROW(searchMusicCatalog({"blue", {MusicKind::artist}, 10}), NativeError);
}

}  // namespace
}  // namespace corvio::platform
