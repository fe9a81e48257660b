// The music catalog substitute: what seeding accepts (all or none) and what a search finds.
#include "platform/music_catalog.h"

#include <algorithm>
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
    std::vector<std::string> found;
    MusicCatalogReader(term).items(kind, limit, [&](const MusicCatalogItemView& item) { found.emplace_back(item.id); });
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

// The index finds candidates by some trigrams of the term's beginning; the whole term decides.
TEST_F(MusicCatalogTest, LongTermsMatchWhole) {
  seed(R"([{"kind":"artist","id":"blue","name":"Midnight Summer Serenade in Blue"},
           {"kind":"artist","id":"red","name":"Midnight Summer Serenade in Red"},
           {"kind":"artist","id":"nul","name":"Mid\u0000night"},
           {"kind":"artist","id":"shuffled","name":"Ghtnig Mid"},
           {"kind":"song","id":"split","name":"Midni","artist":"Midnight"},
           {"kind":"song","id":"apart","name":"Mid","artist":"Night"},
           {"kind":"song","id":"twice","name":"Midnight, Midnight","artist":"Night"}])");
  EXPECT_EQ(ids("MIDNIGHT SUMMER SERENADE IN RED", MusicKind::artist), std::vector<std::string>{"red"});
  EXPECT_EQ(ids("midnight summer serenade", MusicKind::artist), (std::vector<std::string>{"blue", "red"}));
  // Each trigram of "midnight" is in these texts, but not the term.
  EXPECT_EQ(ids("midnight", MusicKind::artist), (std::vector<std::string>{"blue", "red"}));
  EXPECT_EQ(ids("midnight", MusicKind::song), (std::vector<std::string>{"split", "twice"}));
  EXPECT_EQ(ids("ight", MusicKind::song), (std::vector<std::string>{"split", "apart", "twice"}));
  // Terms that repeat themselves: "split" holds the word once.
  EXPECT_EQ(ids("midnight, midnight", MusicKind::song), std::vector<std::string>{"twice"});
  EXPECT_EQ(ids("ght, midnight, mid", MusicKind::song), std::vector<std::string>{});
  EXPECT_EQ(ids(std::string("mid\0night", 9), MusicKind::artist), std::vector<std::string>{"nul"});
  EXPECT_EQ(ids("midnight summer " + std::string(100000, 'x'), MusicKind::artist), std::vector<std::string>{});
}

// Terms of one or two code points are found through the code points an item holds; the whole term
// still decides, in either text, and in catalog order per kind.
TEST_F(MusicCatalogTest, ShortTermsMatchWhole) {
  seed(R"([{"kind":"song","id":"ab","name":"Ab","artist":"X"},{"kind":"song","id":"split","name":"A","artist":"B"},
           {"kind":"album","id":"ba","name":"Ba","artist":"Q"},{"kind":"song","id":"clef","name":"\ud834\udd1e Suite","artist":"Y"},
           {"kind":"song","id":"nul","name":"d\u0000e","artist":"Z"},{"kind":"song","id":"ba","name":"Bar","artist":"Q"},
           {"kind":"playlist","id":"mix","name":"Mix","curator":"Quinn"}])");
  struct Case {
    std::string term;
    MusicKind kind;
    std::vector<std::string> found;
  } cases[] = {
      {"AB", MusicKind::song, {"ab"}},           // both code points of "split" too, but not together
      {"ba", MusicKind::song, {"ba"}},           // the album of the same id is another kind
      {"ba", MusicKind::album, {"ba"}},
      {"q", MusicKind::song, {"ba"}},            // by artist
      {"q", MusicKind::playlist, {"mix"}},       // by curator
      {"b", MusicKind::song, {"ab", "split", "ba"}},
      {"\U0001D11E", MusicKind::song, {"clef"}},  // beyond the basic plane
      {"\U0001D11E ", MusicKind::song, {"clef"}},
      {" \U0001D11E", MusicKind::song, {}},
      {std::string("d\0", 2), MusicKind::song, {"nul"}},
      {std::string("\0e", 2), MusicKind::song, {"nul"}},
      {"zq", MusicKind::song, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.term, c.kind), c.found) << c.term;
}

// The layout of a catalog seeded before the search indexes were keyed by kind: one trigram index
// keyed by position, and from version 2 a covering index of the folded texts.
constexpr const char* kPositionKeyedSchema = R"sql(
CREATE TABLE music_items (
  position INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('song', 'album', 'artist', 'playlist')),
  catalog_id TEXT NOT NULL, name TEXT NOT NULL, artist TEXT NOT NULL DEFAULT '', album TEXT, curator TEXT,
  url TEXT, duration_seconds REAL, name_folded TEXT NOT NULL, by_folded TEXT NOT NULL, UNIQUE (kind, catalog_id));
CREATE INDEX music_items_by_kind ON music_items (kind, position);
CREATE VIRTUAL TABLE music_match
  USING fts5(name_folded, by_folded, content='', columnsize=0, tokenize='trigram case_sensitive 1');
)sql";

// Items as that version stored them; "r0" keeps a damaged folded name, which a search still reads
// byte by byte.
constexpr const char* kPositionKeyedItems = R"sql(
INSERT INTO music_items (kind, catalog_id, name, artist, name_folded, by_folded) VALUES
  ('song', 's1', 'Ab', 'X', 'ab', 'x'), ('artist', 'a1', 'Cab', '', 'cab', ''),
  ('song', 's2', 'Q', 'Bob', 'q', 'bob'), ('song', 's3', 'Straße', 'Zed', 'strasse', 'zed'),
  ('artist', 'r0', 'Q R', '', CAST(X'71FF72' AS TEXT), '');
INSERT INTO music_items (kind, catalog_id, name, curator, name_folded, by_folded) VALUES
  ('playlist', 'p1', 'Mix', 'Bob', 'mix', 'bob');
INSERT INTO music_match (rowid, name_folded, by_folded) SELECT position, name_folded, by_folded FROM music_items;
)sql";

class MusicCatalogBeforeKeyedIndexes : public MusicCatalogTest, public ::testing::WithParamInterface<int> {
protected:
  // Writes the catalog as a seeding of that version left it.
  static void writeOldCatalog(int version) {
    sqlite::Database db(music::catalogPath(), kPositionKeyedSchema, version);
    if (version >= 2) db.execute("CREATE INDEX music_items_folded ON music_items (kind, position, name_folded, by_folded)");
    db.execute(kPositionKeyedItems);
    music::finishSeeding(db);
  }

  static std::vector<std::string> schemaNames() {
    sqlite::Database db(music::catalogPath(), "");
    auto query = db.prepare("SELECT name FROM sqlite_schema WHERE name IN ('music_match', 'music_items_folded',"
                            " 'music_trigrams', 'music_characters') ORDER BY name");
    std::vector<std::string> names;
    while (query.step()) names.push_back(query.text(0));
    return names;
  }

  // What the old catalog answers, with the item the next seeding adds ("s4") where it matches.
  static void expectAnswers(bool withNewItem) {
    auto plus = [&](std::vector<std::string> found) {
      if (withNewItem) found.push_back("s4");
      return found;
    };
    EXPECT_EQ(ids("B", MusicKind::song), plus({"s1", "s2"}));
    EXPECT_EQ(ids("b", MusicKind::artist), std::vector<std::string>{"a1"});
    EXPECT_EQ(ids("SS", MusicKind::song), std::vector<std::string>{"s3"});
    EXPECT_EQ(ids("Straße", MusicKind::song), std::vector<std::string>{"s3"});
    EXPECT_EQ(ids("bob", MusicKind::song), plus({"s2"}));
    EXPECT_EQ(ids("ob", MusicKind::playlist), std::vector<std::string>{"p1"});
    EXPECT_EQ(ids("r", MusicKind::artist), std::vector<std::string>{"r0"});
    EXPECT_EQ(ids("ab", MusicKind::artist), std::vector<std::string>{"a1"});
  }
};

// Until its next seeding an old catalog is searched as it was; that seeding moves its items to the
// new indexes in the same transaction as the items it adds, or leaves it as it was.
TEST_P(MusicCatalogBeforeKeyedIndexes, AnswerAlikeBeforeAndAfterTheirNextSeeding) {
  writeOldCatalog(GetParam());
  expectAnswers(false);

  EXPECT_THROW(seed(R"([{"kind":"song","id":"s4","name":"Bobby","artist":"Y"},{"kind":"song","id":"s1","name":"x","artist":"y"}])"),
               music::SeedError);
  EXPECT_EQ(std::ranges::count(schemaNames(), "music_match"), 1);  // still the old layout
  expectAnswers(false);

  seed(R"([{"kind":"song","id":"s4","name":"Bobby","artist":"Y"}])");
  EXPECT_EQ(schemaNames(), (std::vector<std::string>{"music_characters", "music_trigrams"}));
  expectAnswers(true);
}

INSTANTIATE_TEST_SUITE_P(Versions, MusicCatalogBeforeKeyedIndexes, ::testing::Values(1, 2));

TEST_F(MusicCatalogTest, MissingOrBrokenCatalogIsAnErrorNeverAnEmptyAnswer) {
  try {
    ids("blue", MusicKind::song);
    ADD_FAILURE() << "answered without a catalog";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), kMusicCatalogErrorDomain);
    EXPECT_EQ(error.code(), kMusicCatalogUnavailable);
  }
  EXPECT_FALSE(std::filesystem::exists(music::catalogPath()));  // a search never creates one

  std::ofstream(music::catalogPath()) << "not a database";
  EXPECT_THROW(ids("blue", MusicKind::song), NativeError);

  std::filesystem::remove(music::catalogPath());
  seed(R"([{"kind":"artist","id":"r0","name":"Blue"}])");
  EXPECT_EQ(ids("blue", MusicKind::artist), std::vector<std::string>{"r0"});
  music::removeMusicCatalog();
  EXPECT_THROW(ids("blue", MusicKind::artist), NativeError);
}

}  // namespace
}  // namespace corvio::platform
