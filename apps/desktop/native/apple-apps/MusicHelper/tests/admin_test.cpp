// Seeding through the real corvio-platform program, as the demo and the benchmark do.
#include "music_fixture.h"

namespace corvio::music::testing {
namespace {

// Everything goes through the programs themselves, so what the admin program writes has to be
// readable by the helper under the same platform root.
TEST_F(MusicHelperTest, AdminProgramSeedsShowsAndRemovesTheCatalog) {
  allowSearch();
  const std::string admin = PLATFORM_ADMIN_PATH;
  // The shell reads this script from its standard input. The quoted 'ITEMS' stops it expanding
  // anything inside the JSON. The piped song has no artist and is refused, and the import from
  // /dev/null gets no JSON at all; each echo prints the exit status of the import before it.
  const std::string script =
      "'" + admin + "' music-catalog import <<'ITEMS'\n"
      R"([{"kind":"artist","id":"r1","name":"Blue Note Trio"},{"kind":"song","id":"s1","name":"Blue","artist":"X"}])"
      "\nITEMS\n"
      "'" + admin + "' music-catalog\n"
      "echo '[{\"kind\":\"song\",\"id\":\"s2\",\"name\":\"Blue\"}]' | '" + admin + "' music-catalog import 2>/dev/null; echo \"refused $?\"\n"
      "'" + admin + "' music-catalog import </dev/null 2>/dev/null; echo \"unreadable $?\"\n";
  auto seeded = corvio::testing::runProcess("/bin/sh", script, {{"CORVIO_PLATFORM_ROOT", root.path()}});
  EXPECT_EQ(seeded.output,
            "{\"added\":2}\n"
            "{\"available\":true,\"items\":{\"artist\":1,\"song\":1}}\n"
            "refused 1\n"
            "unreadable 1\n");
  // Finding r1 shows that the two failed imports left the first one in place. The song "Blue" by
  // "X" does not contain "blue note", so songs stays empty.
  EXPECT_EQ(request("music_search", R"({"query":"blue note"})"),
            reply(R"({"output":{"albums":[],"artists":[{"id":"r1","name":"Blue Note Trio"}],"playlists":[],)"
                  R"("scope":"apple_music_catalog","songs":[]}})"));

  auto removed = corvio::testing::runProcess("/bin/sh", "'" + admin + "' music-catalog remove\n",
                                             {{"CORVIO_PLATFORM_ROOT", root.path()}});
  EXPECT_EQ(removed.output, "{\"available\":false}\n");
  EXPECT_EQ(request("music_search", R"({"query":"blue note"})"),
            reply(R"({"error":{"code":"apple_music_catalog_failed","effectDisposition":"not_started",)"
                  R"("message":"The music catalog is not available.","nativeCode":1,"nativeDomain":"MusicCatalogErrorDomain"}})"));
}

}  // namespace
}  // namespace corvio::music::testing
