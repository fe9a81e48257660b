// "music_search": argument checks in order, the gates before the catalog, and the result items.
#include "music_fixture.h"

#include "platform/linux/music_catalog_seeding.h"
#include "platform/linux/music_catalog_store.h"
#include "platform/privacy.h"

namespace corvio::music::testing {
namespace {

// The expected replies are whole texts, compared byte for byte with the helper's standard output,
// so a change of wording in the tool has to be made here as well.
const std::string kQuery = failure("apple_invalid_arguments", "Expected music_search with a nonempty query.");
const std::string kType = failure("apple_invalid_arguments", "Unsupported Music search type.");
const std::string kLimit = failure("apple_invalid_arguments", "Search limit must be between 1 and 100.");
// Search gives this one reply both when the usage description is absent and when it is an empty
// string.
const std::string kEntitlement = failure(
    "apple_music_entitlement_required",
    "Catalog search requires Corvio's own MusicKit-enabled app identity and NSMusicHelperUsageDescription.");
const std::string kPermission =
    failure("apple_music_permission_required", "Authorize Corvio's own Apple Music access in macOS privacy settings.");
// Built with reply() because failure() takes only a code and a message, while a platform error
// also carries nativeCode and nativeDomain. The members stand in ascending key order, as the
// comparison is on text.
const std::string kNoCatalog = reply(
    R"({"error":{"code":"apple_music_catalog_failed","effectDisposition":"not_started",)"
    R"("message":"The music catalog is not available.","nativeCode":1,"nativeDomain":"MusicCatalogErrorDomain"}})");

// One request and its exact reply, shared by both parameterised suites below. The name becomes
// part of the test's name, so it must be unique within its suite and hold only letters, digits and
// underscores.
struct ArgumentCase {
  const char* name;
  std::string arguments;
  std::string reply;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase. A failing case then shows its arguments in place of the struct's raw bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.arguments; }

// Kept apart from MusicSearchResults because nothing is seeded here: the missing-catalog error is
// the sign that the arguments were accepted.
class MusicSearchArguments : public MusicHelperTest, public ::testing::WithParamInterface<ArgumentCase> {};

// With search allowed and no catalog, every acceptable argument set ends at the catalog.
TEST_P(MusicSearchArguments, AreCheckedInOrder) {
  // Both gates are opened first; otherwise accepted arguments would be answered with the
  // entitlement or permission error and never reach the catalog.
  allowSearch();
  EXPECT_EQ(request("music_search", GetParam().arguments), GetParam().reply);
}

// Cases with several bad arguments pin the order query, type, limit. A limit is refused only when
// it is a whole number outside 1 to 100: -0.0 and 1e300 equal their truncated values and are
// refused, and 100.0 is taken as 100. 500.5 is not whole, so it falls back to the default of 10
// and the request goes on to the catalog, as it does for a boolean, a string or null.
INSTANTIATE_TEST_SUITE_P(Cases, MusicSearchArguments, ::testing::Values(
  ArgumentCase{"no_query", "{}", kQuery},
  ArgumentCase{"query_not_string", R"({"query":5})", kQuery},
  ArgumentCase{"empty_query", R"({"query":""})", kQuery},
  ArgumentCase{"spaces", R"({"query":"   "})", kQuery},
  ArgumentCase{"line_breaks", R"({"query":"\n\t\r\u2028"})", kQuery},
  ArgumentCase{"unicode_spaces", R"({"query":"\u3000\u00a0\u2003"})", kQuery},
  ArgumentCase{"query_before_type", R"({"query":" ","type":"bogus","limit":0})", kQuery},
  ArgumentCase{"type_case_differs", R"({"query":"x","type":"Songs"})", kType},
  ArgumentCase{"type_unknown", R"({"query":"x","type":"podcasts"})", kType},
  ArgumentCase{"type_before_limit", R"({"query":"x","type":"bogus","limit":0})", kType},
  ArgumentCase{"type_not_string_is_all", R"({"query":"x","type":5})", kNoCatalog},
  ArgumentCase{"limit_zero", R"({"query":"x","limit":0})", kLimit},
  ArgumentCase{"limit_negative_zero", R"({"query":"x","limit":-0.0})", kLimit},
  ArgumentCase{"limit_over", R"({"query":"x","limit":101})", kLimit},
  ArgumentCase{"limit_negative", R"({"query":"x","limit":-1})", kLimit},
  ArgumentCase{"limit_huge_double", R"({"query":"x","limit":1e300})", kLimit},
  ArgumentCase{"limit_huge_unsigned", R"({"query":"x","limit":18446744073709551615})", kLimit},
  ArgumentCase{"limit_huge_integer", R"({"query":"x","limit":100000000000000000000000})", kLimit},
  ArgumentCase{"limit_whole_double", R"({"query":"x","limit":100.0})", kNoCatalog},
  ArgumentCase{"limit_fraction_is_default", R"({"query":"x","limit":500.5})", kNoCatalog},
  ArgumentCase{"limit_boolean_is_default", R"({"query":"x","limit":true})", kNoCatalog},
  ArgumentCase{"limit_string_is_default", R"({"query":"x","limit":"500"})", kNoCatalog},
  ArgumentCase{"limit_null_is_default", R"({"query":"x","limit":null})", kNoCatalog},
  ArgumentCase{"limit_before_identity", R"({"query":"x","limit":101})", kLimit}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(MusicHelperTest, SearchNeedsTheUsageDescriptionThenAuthorization) {
  const std::string arguments = R"({"query":"blue"})";
  // Authorization is granted before the first request, so the usage description is the only gate
  // that can cause the refusal.
  setAuthorization(platform::MusicAuthorizationStatus::authorized);
  EXPECT_EQ(request("music_search", arguments), kEntitlement);
  // A description that is present but empty must be refused just like an absent one.
  setUsageDescription("");
  EXPECT_EQ(request("music_search", arguments), kEntitlement);

  setUsageDescription(" ");  // white space is a description: not trimmed
  setAuthorization(platform::MusicAuthorizationStatus::notDetermined);
  EXPECT_EQ(request("music_search", arguments), kPermission);
  // Read before the status is set to denied below, so the value is what the refused search left
  // behind.
  EXPECT_EQ(platform::privacy::status(platform::privacy::service::kMusic), 0);  // never asks
  setAuthorization(platform::MusicAuthorizationStatus::denied);
  EXPECT_EQ(request("music_search", arguments), kPermission);
  setAuthorization(platform::MusicAuthorizationStatus::authorized);
  // With both gates open the search gets as far as the catalog, and as this test seeds none, the
  // error is now the catalog's own.
  EXPECT_EQ(request("music_search", arguments), kNoCatalog);
}

// A small catalog where "blue" is found by name, by artist and by curator.
const char* kCatalog = R"([
  {"kind":"song","id":"s1","name":"Blue in Green","artist":"Miles Davis","album":"Kind of Blue",
   "url":"https://music.example/s1","duration_seconds":337.5},
  {"kind":"song","id":"s2","name":"Deep Blue Sea","artist":"Grace Low"},
  {"kind":"song","id":"s3","name":"Yellow","artist":"The Blue Band","duration_seconds":266},
  {"kind":"album","id":"a1","name":"Kind of Blue","artist":"Miles Davis","url":"https://music.example/a1"},
  {"kind":"album","id":"a2","name":"Blue Train","artist":"John Coltrane"},
  {"kind":"artist","id":"r1","name":"Blue \u00d6yster Cult"},
  {"kind":"artist","id":"r2","name":"Miles Davis"},
  {"kind":"playlist","id":"p1","name":"Feeling Blue","curator":"Corvio Editors","url":"https://music.example/p1"},
  {"kind":"playlist","id":"p2","name":"Late Night","curator":"Blue Note"},
  {"kind":"playlist","id":"p3","name":"Morning Blues"}
])";

// S1 to P3 are the seeded items as the reply must show them: keys in ascending order, kind left
// out, and an optional member missing altogether, not null, when the seed has none. S3's duration
// must come out as 266, not 266.0.
const std::string S1 = R"({"album":"Kind of Blue","artist":"Miles Davis","duration_seconds":337.5,"id":"s1","name":"Blue in Green","url":"https://music.example/s1"})";
const std::string S2 = R"({"artist":"Grace Low","id":"s2","name":"Deep Blue Sea"})";
const std::string S3 = R"({"artist":"The Blue Band","duration_seconds":266,"id":"s3","name":"Yellow"})";
const std::string A1 = R"({"artist":"Miles Davis","id":"a1","name":"Kind of Blue","url":"https://music.example/a1"})";
const std::string A2 = R"({"artist":"John Coltrane","id":"a2","name":"Blue Train"})";
// The seed spells the letter as an escape, but the reply must hold its raw UTF-8 bytes, C3 96. An
// ordinary literal is used because a raw string would not process the hex escapes; the second one
// ends at "y", which is not a hex digit.
const std::string R1 = "{\"id\":\"r1\",\"name\":\"Blue \xc3\x96yster Cult\"}";
const std::string R2 = R"({"id":"r2","name":"Miles Davis"})";
const std::string P1 = R"({"curator":"Corvio Editors","id":"p1","name":"Feeling Blue","url":"https://music.example/p1"})";
const std::string P2 = R"({"curator":"Blue Note","id":"p2","name":"Late Night"})";
const std::string P3 = R"({"id":"p3","name":"Morning Blues"})";

// A length above 1 means an item already follows the bracket, so a comma is due: two items give
// "[A1,A2]" and no items give "[]".
std::string list(std::initializer_list<std::string> items) {
  std::string text = "[";
  for (const std::string& item : items) text += (text.size() > 1 ? "," : "") + item;
  return text + "]";
}

// The parameters run songs, albums, artists, playlists, but the reply puts songs last, after
// scope. All four have the same type, so swapped arguments would still compile.
std::string found(const std::string& songs, const std::string& albums, const std::string& artists, const std::string& playlists) {
  return reply(R"({"output":{"albums":)" + albums + R"(,"artists":)" + artists + R"(,"playlists":)" + playlists +
               R"(,"scope":"apple_music_catalog","songs":)" + songs + "}}");
}

// A kind that was not searched and a kind without matches look the same in the reply: both are an
// empty array.
const std::string kNone = "[]";
// S3 is here through its artist and P2 through its curator; R2 is left out because "blue" occurs
// nowhere in it. Globals in one file are initialised in order of definition, so this must stay
// below S1 to P3 and kNone.
const std::string kAllBlue = found(list({S1, S2, S3}), list({A1, A2}), list({R1}), list({P1, P2, P3}));

class MusicSearchResults : public MusicHelperTest, public ::testing::WithParamInterface<ArgumentCase> {
protected:
  // The base SetUp has to run first, since it prepares the fresh platform that the permission
  // settings and the seeded items go into.
  void SetUp() override {
    MusicHelperTest::SetUp();
    allowSearch();
    seed(kCatalog);
  }
};

TEST_P(MusicSearchResults, AnswersExactly) { EXPECT_EQ(request("music_search", GetParam().arguments), GetParam().reply); }

// "OW" finds S2 through "Low" and S3 through "Yellow", and "miles davis" finds S1 and A1 by artist
// but R2 by name. The limit counts per kind, so a limit of 1 can still return four items. The
// quoted OR query and "blu*" would find items if they were read as search syntax, so their empty
// results show that the term is matched literally.
INSTANTIATE_TEST_SUITE_P(Cases, MusicSearchResults, ::testing::Values(
  ArgumentCase{"every_kind_by_name_artist_and_curator", R"({"query":"blue"})", kAllBlue},
  ArgumentCase{"type_not_string_searches_all", R"({"query":"blue","type":5})", kAllBlue},
  ArgumentCase{"case_insensitive_one_kind", R"({"query":"BLUE","type":"albums"})", found(kNone, list({A1, A2}), kNone, kNone)},
  ArgumentCase{"songs_only", R"({"query":"blue","type":"songs"})", found(list({S1, S2, S3}), kNone, kNone, kNone)},
  ArgumentCase{"artists_only", R"({"query":"blue","type":"artists"})", found(kNone, kNone, list({R1}), kNone)},
  ArgumentCase{"playlists_only", R"({"query":"blue","type":"playlists"})", found(kNone, kNone, kNone, list({P1, P2, P3}))},
  // The term is searched untrimmed: only names with a space on both sides of "blue" match.
  ArgumentCase{"spaces_kept", R"({"query":" Blue "})", found(list({S2, S3}), kNone, kNone, kNone)},
  ArgumentCase{"limit_per_kind", R"({"query":"blue","limit":1})", found(list({S1}), list({A1}), list({R1}), list({P1}))},
  ArgumentCase{"limit_whole_double", R"({"query":"blue","limit":2.0})", found(list({S1, S2}), list({A1, A2}), list({R1}), list({P1, P2}))},
  ArgumentCase{"by_artist", R"({"query":"miles davis"})", found(list({S1}), list({A1}), list({R2}), kNone)},
  ArgumentCase{"decomposed_accent_and_case", R"({"query":"O\u0308YSTER"})", found(kNone, kNone, list({R1}), kNone)},
  ArgumentCase{"short_term", R"({"query":"OW"})", found(list({S2, S3}), kNone, kNone, kNone)},
  ArgumentCase{"short_accented_term", R"({"query":"\u00f6y"})", found(kNone, kNone, list({R1}), kNone)},
  ArgumentCase{"no_match", R"({"query":"polka"})", found(kNone, kNone, kNone, kNone)},
  ArgumentCase{"query_syntax_is_literal", R"({"query":"\"blue\" OR \"late\""})", found(kNone, kNone, kNone, kNone)},
  ArgumentCase{"prefix_syntax_is_literal", R"({"query":"blu*"})", found(kNone, kNone, kNone, kNone)},
  ArgumentCase{"only_ignorable_characters", R"({"query":"\u200b"})", found(kNone, kNone, kNone, kNone)}),
  [](const auto& info) { return std::string(info.param.name); });

// An error reply has no "output" member, so at() throws and the test fails there, instead of the
// reply passing for an empty list.
std::vector<std::string> songIds(const std::string& output) {
  std::vector<std::string> ids;
  const json::Value document = json::read(output);
  for (const auto& song : document.at("output").at("songs")) ids.push_back(song.at("id").get<std::string>());
  return ids;
}

// The order is numeric, as seeded: t2 follows t1, where sorting the ids as text would put t10
// there.
std::vector<std::string> firstTracks(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("t" + std::to_string(i));
  return ids;
}

TEST_F(MusicHelperTest, LimitSelectsHowManyOfEachKindInCatalogOrder) {
  allowSearch();
  json::Value items = json::Value::array();
  // 101 matching songs are one more than the largest limit, so even a limit of 100 has to cut one
  // off.
  for (int i = 0; i < 101; ++i)
    items.push_back({{"kind", "song"}, {"id", "t" + std::to_string(i)}, {"name", "Track " + std::to_string(i)}, {"artist", "Bulk"}});
  platform::music::seedMusicCatalog(items);
  // Each limit is a fragment spliced in after the type, hence its leading comma; the empty one
  // leaves the argument out. 5.0 is whole and counts as 5, while 5.5, true and "20" give the
  // default. The string says 20, not 10, so that converting it would show in the count.
  struct { const char* limit; int expected; } cases[] = {
      {"", 10}, {R"(,"limit":1)", 1}, {R"(,"limit":100)", 100}, {R"(,"limit":5.0)", 5},
      {R"(,"limit":5.5)", 10}, {R"(,"limit":true)", 10}, {R"(,"limit":"20")", 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(songIds(request("music_search", std::string(R"({"query":"track","type":"songs")") + c.limit + "}")),
              firstTracks(c.expected))
        << c.limit;
  }
}

// Replies the writer refuses (a value no JSON can hold) are replaced by the fixed fallback, which
// has no line feed, whichever kind the refused item is of and whatever is found beside it.
TEST_F(MusicHelperTest, UnserialisableReplyGivesTheFixedText) {
  allowSearch();
  seed(kCatalog);
  // Compared without reply(), which would add a line feed. Its message comes before
  // effectDisposition, unlike in the other errors, because this text is fixed and not written from
  // a sorted object.
  const std::string fallback =
      R"({"error":{"code":"apple_invalid_result","message":"Music catalog response was not JSON serializable.","effectDisposition":"not_started"}})";
  // SQLite reads 9e999 as infinity, and C3 alone is the first byte of an unfinished UTF-8
  // sequence. The damage adds up, as the catalog is not seeded again between rounds. The last
  // round depends on this: a1 is an album, so its songs-only search is refused because of the
  // songs damaged earlier.
  for (const char* corruption : {"UPDATE music_items SET duration_seconds = 9e999 WHERE catalog_id = 's2'",
                                 "UPDATE music_items SET name = CAST(X'C3' AS TEXT) WHERE catalog_id = 's1'",
                                 "UPDATE music_items SET artist = CAST(X'C3' AS TEXT) WHERE catalog_id = 'a1'"}) {
    // The rows are changed directly in the catalog's database, after seeding, and the temporary
    // connection object is gone before the helper runs.
    platform::sqlite::Database(platform::music::catalogPath(), "").execute(corruption);
    for (const char* arguments : {R"({"query":"blue","type":"songs"})", R"({"query":"blue"})"})
      EXPECT_EQ(request("music_search", arguments), fallback) << corruption << " " << arguments;
  }
}

}  // namespace
}  // namespace corvio::music::testing
