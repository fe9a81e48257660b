// The account registry and collection discovery over real folders in a fresh platform root.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/vdir/accounts.h"
#include "test-support/helper_process.h"

namespace corvio::platform::vdir {
namespace {

namespace fs = std::filesystem;

// Creating the parent folders first lets a test name a collection and its first file in one call,
// since std::ofstream does not make missing folders.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test runs with its own temporary home, and the platform root points inside it, so accounts
// and defaults added by one test do not show up in the next.
class AccountsTest : public ::testing::Test {
protected:
  // The platform folder is a sibling of whatever folder() hands out, so the registry's own files
  // do not mix with the collections under test.
  void SetUp() override { ::setenv("CORVIO_PLATFORM_ROOT", (fs::path(home_.path()) / "platform").c_str(), 1); }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }
  fs::path folder(const std::string& name) const { return fs::path(home_.path()) / name; }

  corvio::testing::TemporaryDirectory home_;
};

TEST_F(AccountsTest, CollectionsAreSubfoldersHoldingItemsTitledAndColouredFromTheirFiles) {
  const auto root = folder("calendars");
  writeFile(root / "work" / "a.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  writeFile(root / "work" / "displayname", "Work things\n");
  writeFile(root / "work" / "color", "#12ab9f\n");
  writeFile(root / "home" / "b.ics", "x");
  writeFile(root / "home" / "color", "blue");            // not #RRGGBB: no colour
  writeFile(root / "notes" / "readme.txt", "x");         // no items: not a collection
  writeFile(root / ".hidden" / "c.ics", "x");            // hidden: skipped
  writeFile(root / "loose.ics", "x");                    // an item outside any collection

  // The roots are passed in the order events, tasks, contacts. Events and tasks share one folder
  // here and contacts have none, which is why the contacts listing further down must be empty.
  const auto account = addAccount("Mine", root, root, std::nullopt);
  const auto found = collections(account, RootKind::events);
  // Of the four subfolders and the loose file, just home and work count. The check is fatal
  // because the lines below index into the result.
  ASSERT_EQ(found.size(), 2u);
  // home is expected before work although work was written first, so the listing must not depend
  // on the order of creation.
  EXPECT_EQ(found[0].folderName, "home");
  // Without a displayname file the folder name serves as the title.
  EXPECT_EQ(found[0].title, "home");
  EXPECT_EQ(found[0].color, std::nullopt);
  EXPECT_EQ(found[1].title, "Work things");
  // The colour loses its line end and comes back in upper case: "#12ab9f\n" becomes "#12AB9F".
  EXPECT_EQ(found[1].color, "#12AB9F");
  EXPECT_TRUE(found[1].writable);
  // The same folders serve as task lists, under identifiers of their own.
  const auto lists = collections(account, RootKind::tasks);
  ASSERT_EQ(lists.size(), 2u);
  // Both entries at index 1 are the folder work; the kind inside the identifier is what tells them
  // apart.
  EXPECT_NE(lists[1].identifier, found[1].identifier);
  EXPECT_TRUE(collections(account, RootKind::contacts).empty());

  // Identifiers survive a new look at the registry and lead back to the folder.
  const auto again = collection(found[1].identifier, RootKind::events);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, found[1].path);
  EXPECT_FALSE(collection(found[1].identifier, RootKind::contacts));
  ASSERT_EQ(accounts().size(), 1u);
  EXPECT_EQ(accounts()[0].identifier, account.identifier);
}

TEST_F(AccountsTest, IdentifiersThatWouldLeaveTheRootAreNotCollections) {
  const auto root = folder("calendars");
  writeFile(root / "work" / "a.ics", "x");
  const auto account = addAccount("Mine", root, std::nullopt, std::nullopt);
  // The tails cover climbing out directly or after a real name, the root itself, a deeper path and
  // a hidden name. The folder work exists, so a refusal of "work/x" is about the form of the tail.
  for (const std::string tail : {"..", ".", "work/../..", "", "work/x", ".hidden"}) {
    SCOPED_TRACE(tail);
    // The tail must fail when the identifier is taken apart and again when it is looked up, so
    // neither entry point relies on the caller having used the other.
    EXPECT_FALSE(splitCollectionIdentifier(account.identifier + "/events/" + tail));
    EXPECT_FALSE(collection(account.identifier + "/events/" + tail, RootKind::events));
  }
  EXPECT_FALSE(collection("unknown-account/events/work", RootKind::events));
  // The same identifier form with a plain folder name works, which shows that the refusals above
  // come from the tails.
  EXPECT_TRUE(collection(account.identifier + "/events/work", RootKind::events));
}

TEST_F(AccountsTest, AddRefusesMissingFoldersAndRemoveForgetsTheAccountAndItsDefaults) {
  // The exception is caught by hand because EXPECT_THROW checks the type but not the code.
  try {
    addAccount("Nothing", folder("missing"), std::nullopt, std::nullopt);
    FAIL() << "a missing folder was accepted";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.code(), kBadRoot);
  }
  EXPECT_THROW(addAccount("Nothing", std::nullopt, std::nullopt, std::nullopt), NativeError);
  // Neither refused call may leave an entry behind in the registry.
  EXPECT_TRUE(accounts().empty());

  const auto root = folder("calendars");
  writeFile(root / "work" / "a.ics", "x");
  writeFile(folder("cards") / "friends" / "a.vcf", "x");
  const auto account = addAccount("Mine", root, std::nullopt, folder("cards"));
  const auto calendar = collections(account, RootKind::events).front();
  const auto book = collections(account, RootKind::contacts).front();
  // A default has to name an existing collection; a well-formed identifier for a missing folder is
  // not enough.
  EXPECT_THROW(setDefaultCollection(RootKind::events, account.identifier + "/events/nothing"), NativeError);
  setDefaultCollection(RootKind::events, calendar.identifier);
  setDefaultCollection(RootKind::contacts, book.identifier);
  EXPECT_EQ(defaultCollection(RootKind::events), calendar.identifier);
  EXPECT_EQ(defaultCollection(RootKind::contacts), book.identifier);
  EXPECT_EQ(defaultCollection(RootKind::tasks), std::nullopt);

  // Removing the account also clears the defaults that point into it, for both kinds, but leaves
  // the user's files on disk.
  removeAccount(account.identifier);
  EXPECT_TRUE(accounts().empty());
  EXPECT_EQ(defaultCollection(RootKind::events), std::nullopt);
  EXPECT_EQ(defaultCollection(RootKind::contacts), std::nullopt);
  EXPECT_TRUE(fs::exists(root / "work" / "a.ics"));
  EXPECT_THROW(removeAccount(account.identifier), NativeError);
}

TEST_F(AccountsTest, MadeCollectionsAreListedWhileEmptyAndRemovalTakesOnlyTheirOwnFiles) {
  const auto root = folder("calendars");
  fs::create_directories(root);
  const auto account = addAccount("Mine", root, root, std::nullopt);
  // The title holds a slash and a climb to the parent, so using it as a folder name would put the
  // collection somewhere else. It must still come back unchanged as the title.
  const auto made = createCollection(account, RootKind::tasks, "Errands/../x", "#FF0000");
  EXPECT_EQ(made.path.parent_path(), root);  // the title never becomes a path
  const auto listed = collections(account, RootKind::tasks);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "Errands/../x");
  EXPECT_EQ(listed[0].color, "#FF0000");

  retitleCollection(listed[0], "Shopping", std::nullopt);
  // The old identifier still finds the collection after the new title, so retitling must not move
  // the folder.
  EXPECT_EQ(collection(listed[0].identifier, RootKind::tasks)->title, "Shopping");

  writeFile(made.path / "t.ics", "x");
  // A file the collection does not own keeps the folder itself alive when the collection is
  // removed.
  writeFile(made.path / "someone-elses.txt", "keep me");
  removeCollection(listed[0], RootKind::tasks);
  EXPECT_FALSE(fs::exists(made.path / "t.ics"));
  EXPECT_FALSE(fs::exists(made.path / "displayname"));
  EXPECT_TRUE(fs::exists(made.path / "someone-elses.txt"));

  const auto empty = createCollection(account, RootKind::events, "Gone", std::nullopt);
  removeCollection(empty, RootKind::events);
  // With nothing foreign inside, the folder goes away together with its files.
  EXPECT_FALSE(fs::exists(empty.path));
}

}  // namespace
}  // namespace corvio::platform::vdir
