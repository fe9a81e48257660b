// pim-helper's contacts tools and khard on one address book: each reads what the other wrote.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/linux/vcard/tests/peer_programs.h"
#include "test-support/helper_process.h"

namespace corvio::platform::vcard {
namespace {

namespace fs = std::filesystem;
using corvio::testing::runCommand;

// Returns the bytes as they are, CR included, which the line comparison below relies on. A file
// that can't be opened gives an empty string, not an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists just the .vcf files, so other files in the folder don't disturb the counts. The order is
// unspecified: taking front() is meaningful only when there is exactly one card.
std::vector<fs::path> cards(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".vcf") found.push_back(entry.path());
  return found;
}

// One temporary home per test, with khard's configuration, the platform's state and the address
// book side by side. A test first calls configureKhard, then makes cards with khard, then calls
// registerAccount, and only after that uses the tools through call().
class KhardPeer : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(book()); }

  fs::path dir() const { return fs::path(home.path()); }
  // khard is pointed at this folder itself, while registerAccount passes its parent, "contacts".
  fs::path book() const { return dir() / "contacts" / "family"; }

  // khard reads its configuration from the test's own folder; Debian's tools run on the system
  // Python whatever the PATH of the machine says.
  std::map<std::string, std::string> peerEnvironment() const {
    // khard looks for khard/khard.conf under XDG_CONFIG_HOME, so this must match the path
    // configureKhard writes. The UTF-8 locale is needed for names such as Ångström on input and
    // output.
    return {{"HOME", dir().string()}, {"XDG_CONFIG_HOME", (dir() / "config").string()}, {"PATH", "/usr/bin:/bin"},
            {"LC_ALL", "C.UTF-8"}};
  }

  void configureKhard(const std::string& version) {
    fs::create_directories(dir() / "config" / "khard");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before khard is started. Both editors are /bin/true, which exits at once, so khard cannot
    // stop to wait for a person.
    std::ofstream(dir() / "config" / "khard" / "khard.conf")
        << "[addressbooks]\n[[family]]\npath = " << book().string() << "/\n"
        << "[general]\ndefault_action = list\neditor = /bin/true\nmerge_editor = /bin/true\n"
        << "[vcard]\npreferred_version = " << version << "\n";
  }

  std::string khard(const std::vector<std::string>& words, const std::string& input = "") {
    std::vector<std::string> argv = {"/usr/bin/khard"};
    argv.insert(argv.end(), words.begin(), words.end());
    auto result = runCommand(argv, peerEnvironment(), input);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
    // output is still returned and the test goes on.
    EXPECT_EQ(result.status, 0) << "khard failed: " << result.output;
    return result.output;
  }

  // Registers the address books as the platform's account, with new contacts going there.
  void registerAccount() {
    // The same platform folder is handed to pim-helper in call(); with another one the tools would
    // not see the account registered here.
    std::map<std::string, std::string> env = {{"CORVIO_PLATFORM_ROOT", (dir() / "platform").string()}};
    auto added = runCommand({CORVIO_PLATFORM_PATH, "source", "add-vdir", "Mine", "--contacts", (dir() / "contacts").string(), "--default"}, env);
    // A failed ASSERT leaves this method only; the calling test continues and is reported as
    // failed.
    ASSERT_EQ(added.status, 0) << added.output;
    auto permission = runCommand({CORVIO_PLATFORM_PATH, "permission", "contacts", "status", "3"}, env);
    ASSERT_EQ(permission.status, 0) << permission.output;
  }

  json::Value call(const std::string& tool, const json::Value& arguments) {
    return corvio::testing::callPimHelper(PIM_HELPER_PATH, (dir() / "platform").string(), tool, arguments);
  }

  corvio::testing::TemporaryDirectory home;
};

TEST_F(KhardPeer, AContactMadeWithKhardIsFoundByFoldedNameAndPhoneDigits) {
  configureKhard("4.0");  // khard writes a birthday without a year only in 4.0
  khard({"new", "-a", "family"},
        "First name : Zoë\nLast name : Ångström\nBirthday : --04-15\n"
        "Phone :\n    cell : +1 (555) 123-4567\nEmail :\n    home : zoe@example.com\n");
  registerAccount();
  // The queries differ from the card on purpose: no accents and lower case across both names,
  // upper case with an accent, and part of the number with its punctuation.
  for (const char* query : {"zoe angstrom", "ANGSTRÖM", "(555) 123"}) {
    json::Value reply = call("contacts_search", {{"query", query}});
    ASSERT_EQ(reply["output"]["contacts"].size(), 1u) << query << ": " << reply;
    const json::Value& row = reply["output"]["contacts"][0];
    EXPECT_EQ(row["given_name"], "Zoë");
    EXPECT_EQ(row["family_name"], "Ångström");
    // The whole object is compared, so a year entry, even an empty one, would fail.
    EXPECT_EQ(row["birthday"], (json::Value{{"month", 4}, {"day", 15}}));
    EXPECT_EQ(row["phone_numbers"], json::Value::array({{{"label", "_$!<Mobile>!$_"}, {"number", "+1 (555) 123-4567"}}}));
    EXPECT_EQ(row["email_addresses"], json::Value::array({{{"label", "_$!<Home>!$_"}, {"email", "zoe@example.com"}}}));
  }
  // 555 occurs in the number but 555999 does not, so matching a part of the digits is not enough.
  EXPECT_TRUE(call("contacts_search", {{"query", "555 999"}})["output"]["contacts"].empty());
}

TEST_F(KhardPeer, AContactMadeByTheToolIsListedAndShownByKhard) {
  configureKhard("3.0");
  khard({"new", "-a", "family"}, "First name : Seed\nLast name : Card\n");
  registerAccount();
  json::Value created = call("contacts_create", {{"given_name", "Nora"}, {"family_name", "Økland"},
                                                 {"organization_name", "Acme"}, {"job_title", "Pilot"},
                                                 {"phone_numbers", {{{"label", "_$!<Mobile>!$_"}, {"number", "+47 555 0100"}},
                                                                    {{"label", "boat"}, {"number", "+47 555 0199"}}}},
                                                 {"email_addresses", {{{"label", "_$!<Work>!$_"}, {"email", "nora@acme.example"}}}}});
  ASSERT_TRUE(created.contains("output")) << created;
  // The seed card made by khard and the new one: the tool adds a file and leaves the other in
  // place.
  EXPECT_EQ(cards(book()).size(), 2u);
  EXPECT_NE(khard({"list"}).find("Nora Økland"), std::string::npos);
  std::string shown = khard({"show", "--format", "yaml", "Nora"});
  // khard shows the Mobile label as its own "cell", while the custom label "boat" appears
  // unchanged.
  for (const char* line : {"First name: Nora", "Last name: Økland", "- Acme", "Title: Pilot",
                           "cell: +47 555 0100", "boat: +47 555 0199", "work: nora@acme.example"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << " not in\n" << shown;
}

TEST_F(KhardPeer, AnUpdateOfOneFieldLeavesEveryOtherLineOfAKhardCard) {
  configureKhard("3.0");
  khard({"new", "-a", "family"},
        "First name : Pia\nLast name : Berg\nNickname : Pi\nOrganisation : Acme\nTitle : Clerk\n"
        "Phone :\n    home : 030 1234\nEmail :\n    work : pia@acme.example\n"
        "Address :\n    home :\n        Street : 1 Main St\n        City : Springfield\n"
        "Categories : friends\nWebpage : https://pia.example\nNote : do not lose me\n");
  registerAccount();
  ASSERT_EQ(cards(book()).size(), 1u);
  // The path is taken before the update and read again after it, so the update must also keep the
  // card in the same file.
  fs::path file = cards(book()).front();
  std::string before = readText(file);
  json::Value found = call("contacts_search", {{"query", "pia"}});
  ASSERT_EQ(found["output"]["contacts"].size(), 1u) << found;
  json::Value updated = call("contacts_update", {{"contact_id", found["output"]["contacts"][0]["id"]}, {"job_title", "Manager"}});
  ASSERT_TRUE(updated.contains("output")) << updated;
  EXPECT_EQ(updated["output"]["job_title"], "Manager");
  std::string after = readText(file);
  // Line by line: only TITLE and REV differ.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline removes the LF but leaves the CR, which is why the expected title ends in \r.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  std::vector<std::string> a = lines(before), b = lines(after);
  // The loop below uses one index for both lists, so equal lengths are a precondition. It also
  // means that TITLE and REV must stay where they were.
  ASSERT_EQ(a.size(), b.size()) << before << "----\n" << after;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].rfind("TITLE:", 0) == 0) EXPECT_EQ(b[i], "TITLE:Manager\r");
    else if (a[i].rfind("REV:", 0) == 0) EXPECT_EQ(b[i].rfind("REV:", 0), 0u);
    else EXPECT_EQ(a[i], b[i]);
  }
  EXPECT_NE(khard({"show", "--format", "yaml", "Pia"}).find("Title: Manager"), std::string::npos);
}

TEST_F(KhardPeer, ADeletedContactLeavesKhardsList) {
  configureKhard("3.0");
  khard({"new", "-a", "family"}, "First name : Gone\nLast name : Soon\n");
  // The second contact shows that the deletion takes one card and no more.
  khard({"new", "-a", "family"}, "First name : Stays\nLast name : Here\n");
  registerAccount();
  json::Value found = call("contacts_search", {{"query", "gone"}});
  // Must hold before the first row is used, so that the id passed to the delete belongs to the one
  // contact that was meant.
  ASSERT_EQ(found["output"]["contacts"].size(), 1u) << found;
  json::Value deleted = call("contacts_delete", {{"contact_id", found["output"]["contacts"][0]["id"]}});
  EXPECT_EQ(deleted["output"]["deleted"], true) << deleted;
  EXPECT_EQ(cards(book()).size(), 1u);
  std::string listed = khard({"list"});
  EXPECT_EQ(listed.find("Gone"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Stays Here"), std::string::npos) << listed;
}

}  // namespace
}  // namespace corvio::platform::vcard
