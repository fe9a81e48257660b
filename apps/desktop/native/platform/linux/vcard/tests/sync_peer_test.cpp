// A real sync: pim-helper's address book synced with radicale (a CardDAV server started here on
// 127.0.0.1) by vdirsyncer, both ways.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/linux/vcard/tests/peer_programs.h"
#include "test-support/helper_process.h"

namespace corvio::platform::vcard {
namespace {

namespace fs = std::filesystem;
using corvio::testing::runCommand;

// Both sides of the sync live under one temporary folder: contacts for the local vdir, server for
// radicale's storage, status for vdirsyncer's records, and platform for the helper's root.
class SyncPeer : public ::testing::Test {
protected:
  fs::path dir() const { return fs::path(home.path()); }

  // Pointing HOME and XDG_CONFIG_HOME into the test's folder makes vdirsyncer read the
  // configuration written below instead of the user's own.
  std::map<std::string, std::string> peerEnvironment() const {
    return {{"HOME", dir().string()}, {"XDG_CONFIG_HOME", (dir() / "config").string()}, {"PATH", "/usr/bin:/bin"},
            {"LC_ALL", "C.UTF-8"}};
  }

  void configureVdirsyncer(const std::string& url) {
    fs::create_directories(dir() / "config" / "vdirsyncer");
    // With both "from a" and "from b", a collection present on either side is paired by name, so
    // the local folder contacts/book meets a server collection called book.
    std::ofstream(dir() / "config" / "vdirsyncer" / "config")
        << "[general]\nstatus_path = \"" << (dir() / "status").string() << "/\"\n"
        << "[pair contacts]\na = \"local\"\nb = \"server\"\ncollections = [\"from a\", \"from b\"]\n"
        << "[storage local]\ntype = \"filesystem\"\npath = \"" << (dir() / "contacts").string() << "/\"\nfileext = \".vcf\"\n"
        << "[storage server]\ntype = \"carddav\"\nurl = \"" << url << "\"\nusername = \"user\"\npassword = \"any\"\n";
  }

  void vdirsyncer(const std::string& command) {
    // discover asks before it creates the address book on the server.
    auto result = runCommand({"/usr/bin/vdirsyncer", command}, peerEnvironment(), "y\n");
    ASSERT_EQ(result.status, 0) << "vdirsyncer " << command << ": " << result.output;
  }

  // Uses the same platform root as the setup commands in the test, so the helper sees the account
  // and permission they set.
  json::Value call(const std::string& tool, const json::Value& arguments) {
    return corvio::testing::callPimHelper(PIM_HELPER_PATH, (dir() / "platform").string(), tool, arguments);
  }

  // Locals of the test body are destroyed before fixture members, so the server is stopped before
  // this object goes.
  corvio::testing::TemporaryDirectory home;
};

TEST_F(SyncPeer, ContactsTravelBothWaysThroughACardDavServer) {
  fs::create_directories(dir() / "contacts" / "book");
  std::ofstream(dir() / "contacts" / "book" / "seed-1.vcf", std::ios::binary)
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:seed-1\r\nFN:Seed Card\r\nN:Card;Seed;;;\r\nEND:VCARD\r\n";
  std::map<std::string, std::string> platform = {{"CORVIO_PLATFORM_ROOT", (dir() / "platform").string()}};
  // The contact created below has to land in this folder, or the sync would have nothing new to
  // carry up.
  ASSERT_EQ(runCommand({CORVIO_PLATFORM_PATH, "source", "add-vdir", "Synced", "--contacts", (dir() / "contacts").string(), "--default"}, platform).status, 0);
  ASSERT_EQ(runCommand({CORVIO_PLATFORM_PATH, "permission", "contacts", "status", "3"}, platform).status, 0);

  fs::create_directories(dir() / "server");
  corvio::testing::RadicaleServer server((dir() / "server").string(), peerEnvironment());
  // Comes after the server starts, because the address holds the port chosen at that moment.
  configureVdirsyncer(server.url());
  // vdirsyncer refuses to sync a pair whose collections have not been discovered yet.
  vdirsyncer("discover");
  vdirsyncer("sync");

  // Up: a contact made through pim-helper reaches the server.
  json::Value created = call("contacts_create", {{"given_name", "Uplink"}, {"family_name", "Ærø"},
                                                 {"phone_numbers", {{{"label", "_$!<Mobile>!$_"}, {"number", "+45 5550 1000"}}}}});
  ASSERT_TRUE(created.contains("output")) << created;
  vdirsyncer("sync");
  // The path is the configured user name followed by the collection name, which is the local
  // folder's name.
  std::string url = server.url() + "user/book/";
  // With -f, curl exits non-zero on an HTTP error, so the status check below covers the server's
  // answer too.
  auto listing = runCommand({"/usr/bin/curl", "-sf", "-X", "REPORT", "-H", "Depth: 1", "-H", "Content-Type: application/xml",
                             "--data", "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
                             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><C:address-data/></D:prop></C:addressbook-query>",
                             url}, peerEnvironment());
  ASSERT_EQ(listing.status, 0) << listing.output;
  EXPECT_NE(listing.output.find("UID:" + created["output"]["id"].get<std::string>()), std::string::npos) << listing.output;
  // N lists the family name first, so Uplink Ærø appears as Ærø;Uplink.
  EXPECT_NE(listing.output.find("N:Ærø;Uplink;;;"), std::string::npos) << listing.output;

  // Down: a contact put on the server is found after the next sync.
  auto put = runCommand({"/usr/bin/curl", "-sf", "-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary",
                         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:server-1\r\nFN:Dana Server\r\nN:Server;Dana;;;\r\n"
                         "TEL;VALUE=uri;TYPE=work:tel:+1-555-0177\r\nEND:VCARD\r\n",
                         url + "server-1.vcf"}, peerEnvironment());
  ASSERT_EQ(put.status, 0) << put.output;
  // Finding nothing before the sync proves that the later hit arrived through vdirsyncer.
  EXPECT_TRUE(call("contacts_search", {{"query", "dana"}})["output"]["contacts"].empty());
  vdirsyncer("sync");
  // The card has +1-555-0177 and the query has no hyphens, so this match depends on comparing
  // digits alone.
  json::Value found = call("contacts_search", {{"query", "5550177"}});
  ASSERT_EQ(found["output"]["contacts"].size(), 1u) << found;
  EXPECT_EQ(found["output"]["contacts"][0]["id"], "server-1");
  // The tel: prefix of the URI value is dropped, and TYPE=work comes back as the Work label.
  EXPECT_EQ(found["output"]["contacts"][0]["phone_numbers"],
            json::Value::array({{{"label", "_$!<Work>!$_"}, {"number", "+1-555-0177"}}}));
}

}  // namespace
}  // namespace corvio::platform::vcard
