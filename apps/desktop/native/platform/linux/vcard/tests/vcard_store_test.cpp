// The contacts store over vdir address books, through ContactStore::open() as the tools use it.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/contacts_store.h"
#include "platform/linux/vdir/accounts.h"
#include "platform/native_error.h"
#include "test-support/helper_process.h"

namespace corvio::platform::contacts {
namespace {

namespace fs = std::filesystem;

const KeySet kKeys = {Key::GivenName, Key::FamilyName, Key::PhoneNumbers, Key::EmailAddresses, Key::Note};

// PHOTO and X-OTHER stand for lines that no requested key covers, and the update test checks that
// they survive. TEL stands directly before PHOTO because that test cuts the text there to predict
// where a new number goes.
const std::string kZoe =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zoe-1\r\nFN:Zoë Ångström\r\nN:Ångström;Zoë;;;\r\n"
    "TEL;TYPE=cell:+1 (555) 123-4567\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nX-OTHER:kept\r\nNOTE:secret\r\n"
    "END:VCARD\r\n";

// A missing file reads as an empty string, not as an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders too, so writing into a new subfolder of the contacts root makes a
// further address book.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Replaces a file the way vdir programs do: a new file renamed over the old one.
void replaceText(const fs::path& path, const std::string& text) {
  // The temporary file sits in the same folder, so the rename stays on one file system and swaps
  // the content in one step.
  fs::path temporary = path.parent_path() / ".tmp-other";
  writeText(temporary, text);
  fs::rename(temporary, path);
}

class VcardStoreTest : public ::testing::Test {
protected:
  // The variable is set first so that the account, and each store opened later, belongs to this
  // test's folder.
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", (fs::path(home.path()) / "platform").c_str(), 1);
    writeText(book() / "zoe.vcf", kZoe);
    // The family name field holds Zoë, so a reader that tolerated the missing END would add this
    // card to the results for "zoe".
    writeText(book() / "broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zoë;Broken\r\n");  // no END
    writeText(book() / "displayname", "Family");
    account = vdir::addAccount("Mine", std::nullopt, std::nullopt, contactsRoot());
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  fs::path contactsRoot() const { return fs::path(home.path()) / "contacts"; }
  fs::path book() const { return contactsRoot() / "family"; }
  // Takes the first collection, which is the family book as long as a test has added no other.
  std::string bookId() const { return vdir::collections(account, vdir::RootKind::contacts).at(0).identifier; }

  // Each call opens a new store, so changes made to the files since the last search are picked up.
  // The text is passed already folded ("angstrom", not "Ångström"), with phone digits apart;
  // returning true keeps the enumeration going.
  std::vector<std::string> search(const std::string& folded, const std::string& digits = "") {
    std::vector<std::string> ids;
    ContactStore::open()->enumerateCandidates(kKeys, {"en_US", folded, digits}, [&](const Contact& c) {
      ids.push_back(c.identifier());
      return true;
    });
    return ids;
  }

  // With no default address book set, the contact is kept outside the vdir folder. Its identifier
  // exists on the MutableContact itself, so it can be returned after the save.
  std::string addLocal(const std::string& given) {
    MutableContact c;
    c.edit(Key::GivenName).givenName = given;
    SaveRequest r;
    r.add(c);
    ContactStore::open()->execute(r);
    return c.identifier();
  }

  corvio::testing::TemporaryDirectory home;
  vdir::Account account;
};

TEST_F(VcardStoreTest, CardsAreFoundBesideLocalContactsAndBadCardsAreSkipped) {
  std::string local = addLocal("Zoey");
  // The order matters here: the local contact comes before the card.
  EXPECT_EQ(search("zoe"), (std::vector<std::string>{local, "zoe-1"}));
  EXPECT_EQ(search("angstrom"), std::vector<std::string>{"zoe-1"});
  // The number's digits are 15551234567, which contain 555123. No name matches "nobody", so the
  // hit comes from the digits alone.
  EXPECT_EQ(search("nobody", "555123"), std::vector<std::string>{"zoe-1"});
  EXPECT_TRUE(search("broken").empty());
  Contact zoe = ContactStore::open()->unifiedContact("zoe-1", kKeys);
  EXPECT_EQ(zoe.familyName(), "Ångström");
  EXPECT_EQ(zoe.phoneNumbers().at(0).label, "_$!<Mobile>!$_");
  EXPECT_EQ(zoe.note(), "secret");
  EXPECT_THROW(ContactStore::open()->unifiedContact("nobody", kKeys), NativeError);
  // Skipping an unreadable card must also leave its file as it was.
  EXPECT_EQ(readText(book() / "broken.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zoë;Broken\r\n");
}

TEST_F(VcardStoreTest, TheIndexFollowsFilesChangedAddedAndRemovedByOthers) {
  EXPECT_EQ(search("angstrom").size(), 1u);
  std::string renamed = kZoe;
  renamed.replace(renamed.find("N:Ångström;Zoë"), 15, "N:Berg;Zoë");
  replaceText(book() / "zoe.vcf", renamed);
  // This card uses bare LF line ends and version 4.0, unlike the seed card, and must be read all
  // the same.
  writeText(book() / "new.vcf", "BEGIN:VCARD\nVERSION:4.0\nUID:new-1\nFN:Nils\nN:;Nils;;;\nEND:VCARD\n");
  // FN still says Zoë Ångström after the change, so an empty result shows that the search goes by
  // N.
  EXPECT_TRUE(search("angstrom").empty());
  EXPECT_EQ(search("berg"), std::vector<std::string>{"zoe-1"});
  EXPECT_EQ(search("nils"), std::vector<std::string>{"new-1"});
  fs::remove(book() / "new.vcf");
  EXPECT_TRUE(search("nils").empty());
  // An unknown identifier gives an empty list here, whereas unifiedContact throws.
  EXPECT_TRUE(ContactStore::open()->contactsWithIdentifier("new-1", kKeys).empty());
}

// A folder untouched for a while is not listed again on every open; any change to it (a file
// added, removed or replaced by rename) makes it listed again.
TEST_F(VcardStoreTest, ASettledFolderIsListedAgainAfterAChange) {
  // Dates the folder five minutes back to make it look untouched. Adding, removing or renaming an
  // entry sets the folder's time to now again, which is what the store has to notice.
  auto settle = [&] { fs::last_write_time(book(), fs::file_time_type::clock::now() - std::chrono::minutes(5)); };
  settle();
  EXPECT_EQ(search("angstrom").size(), 1u);
  EXPECT_EQ(search("angstrom").size(), 1u);  // answered from the settled record
  writeText(book() / "new.vcf", "BEGIN:VCARD\nVERSION:4.0\nUID:new-1\nFN:Nils\nN:;Nils;;;\nEND:VCARD\n");
  EXPECT_EQ(search("nils"), std::vector<std::string>{"new-1"});
  // Settles the folder again with the new card in it, so that the next change is measured against
  // a fresh settled record.
  settle();
  EXPECT_EQ(search("nils").size(), 1u);
  std::string renamed = kZoe;
  renamed.replace(renamed.find("N:Ångström;Zoë"), 15, "N:Berg;Zoë");
  // The set of file names is the same before and after, so only the rename's effect on the
  // folder's time gives this change away.
  replaceText(book() / "zoe.vcf", renamed);
  EXPECT_EQ(search("berg"), std::vector<std::string>{"zoe-1"});
  settle();
  fs::remove(book() / "new.vcf");
  EXPECT_TRUE(search("nils").empty());
}

TEST_F(VcardStoreTest, AnUpdateRewritesOnlyWhatChanged) {
  auto store = ContactStore::open();
  // Only two keys are fetched, so the note is unknown to this contact; saving must keep it in the
  // file and not clear it.
  MutableContact zoe(store->unifiedContact("zoe-1", {Key::GivenName, Key::PhoneNumbers}));
  zoe.edit(Key::PhoneNumbers).phoneNumbers.push_back({"_$!<Work>!$_", "030 1234"});
  SaveRequest r;
  r.update(zoe);
  store->execute(r);
  std::string text = readText(book() / "zoe.vcf");
  // The new number is expected right after the existing TEL line, with everything before it byte
  // for byte as it was.
  std::string expectedStart = kZoe.substr(0, kZoe.find("PHOTO")) + "TEL;TYPE=work:030 1234\r\n";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  // The comparison stops at REV: because the revision time differs on each run.
  EXPECT_NE(text.find("PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nX-OTHER:kept\r\nNOTE:secret\r\nREV:"), std::string::npos);
  Contact back = ContactStore::open()->unifiedContact("zoe-1", kKeys);
  EXPECT_EQ(back.phoneNumbers().size(), 2u);
  EXPECT_EQ(back.note(), "secret");
}

TEST_F(VcardStoreTest, AChangeByAnotherProgramSinceTheReadIsNeverOverwritten) {
  auto store = ContactStore::open();
  // This read fixes the version that later saves are checked against, so the same store object
  // must be used for reading and saving.
  MutableContact zoe(store->unifiedContact("zoe-1", {Key::GivenName}));
  std::string theirs = kZoe;
  // The other program changes a line that the update does not touch. The save is refused even so,
  // since the check concerns the file and not single fields.
  theirs.replace(theirs.find("X-OTHER:kept"), 12, "X-OTHER:theirs");
  replaceText(book() / "zoe.vcf", theirs);
  zoe.edit(Key::GivenName).givenName = "Zoe";
  SaveRequest update;
  update.update(zoe);
  try {
    store->execute(update);
    ADD_FAILURE() << "the write was not refused";
  } catch (const NativeError& e) {
    EXPECT_EQ(e.domain(), vdir::kErrorDomain);
    EXPECT_EQ(e.code(), vdir::kChangedByAnotherProgram);
  }
  EXPECT_EQ(readText(book() / "zoe.vcf"), theirs);
  // The refused update must not have adopted the newer version, or this removal would go through
  // and delete the other program's change.
  SaveRequest removal;
  removal.remove(zoe);
  EXPECT_THROW(store->execute(removal), NativeError);
  EXPECT_EQ(readText(book() / "zoe.vcf"), theirs);
}

TEST_F(VcardStoreTest, NewContactsGoToTheDefaultAddressBookWhenOneIsSet) {
  std::string local = addLocal("Fresh");
  EXPECT_FALSE(ContactStore::open()->contactsWithIdentifier(local, kKeys).empty());
  // The three entries are zoe.vcf, broken.vcf and displayname.
  EXPECT_EQ(std::distance(fs::directory_iterator(book()), fs::directory_iterator()), 3);  // nothing new here

  vdir::setDefaultCollection(vdir::RootKind::contacts, bookId());
  MutableContact c;
  c.edit(Key::GivenName).givenName = "Nora";
  c.edit(Key::PhoneNumbers).phoneNumbers = {{"custom", "1"}};
  SaveRequest r;
  r.add(c);
  ContactStore::open()->execute(r);
  // The file is named after the part of the identifier before the colon, while the UID inside
  // keeps the whole identifier.
  std::string name = c.identifier().substr(0, c.identifier().find(':')) + ".vcf";
  std::string text = readText(book() / name);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // these lines.
  EXPECT_EQ(text.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + c.identifier() + "\r\n", 0), 0u) << text;
  Contact back = ContactStore::open()->unifiedContact(c.identifier(), kKeys);
  EXPECT_EQ(back.givenName(), "Nora");
  EXPECT_EQ(back.phoneNumbers().at(0).label, "custom");

  SaveRequest removal;
  // The contact was read through another store object, so the one that removes it has no recorded
  // version and goes by the file as it finds it.
  removal.remove(MutableContact(back));
  ContactStore::open()->execute(removal);
  EXPECT_FALSE(fs::exists(book() / name));
  EXPECT_TRUE(ContactStore::open()->contactsWithIdentifier(c.identifier(), kKeys).empty());
}

TEST_F(VcardStoreTest, ACardWhoseUidIsTakenIsKnownByItsFile) {
  // A second address book now holds a card with the same UID. Both must be listed, so one keeps
  // the UID and the other gets an identifier of its own.
  writeText(contactsRoot() / "work" / "copy.vcf", kZoe);
  std::vector<std::string> found = search("angstrom");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], "zoe-1");
  EXPECT_NE(found[1], "zoe-1");
  EXPECT_EQ(ContactStore::open()->unifiedContact(found[1], kKeys).familyName(), "Ångström");
}

}  // namespace
}  // namespace corvio::platform::contacts
