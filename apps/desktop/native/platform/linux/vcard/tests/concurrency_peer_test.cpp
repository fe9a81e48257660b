// Several pim-helper processes, a foreign vdir writer and writers killed at random moments on one
// address book: every verified write is there, every card is whole, no foreign change is lost.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/linux/vcard/content_lines.h"
#include "platform/linux/vcard/tests/peer_programs.h"
#include "test-support/helper_process.h"

namespace corvio::platform::vcard {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string foreignCard(int counter) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:foreign-1\r\nFN:Foreign Card\r\nN:Card;Foreign;;;\r\nTITLE:start\r\n"
         "X-COUNTER:" + std::to_string(counter) + "\r\nEND:VCARD\r\n";
}

class AddressBookConcurrency : public ::testing::Test {
protected:
  fs::path dir() const { return fs::path(home.path()); }
  fs::path book() const { return dir() / "contacts" / "book"; }
  std::map<std::string, std::string> environment() const {
    return {{"CORVIO_PLATFORM_ROOT", (dir() / "platform").string()}, {"LC_ALL", "en_US.UTF-8"}};
  }
  static std::string request(const std::string& tool, const json::Value& arguments) {
    return json::write(json::Value{{"tool", tool}, {"arguments", arguments}});
  }
  json::Value call(const std::string& tool, const json::Value& arguments) {
    return corvio::testing::callPimHelper(PIM_HELPER_PATH, (dir() / "platform").string(), tool, arguments);
  }

  corvio::testing::TemporaryDirectory home;
};

TEST_F(AddressBookConcurrency, VerifiedWritesStayForeignChangesSurviveAndNoCardIsHalfWritten) {
  fs::create_directories(book());
  std::ofstream(book() / "foreign-1.vcf", std::ios::binary) << foreignCard(0);
  ASSERT_EQ(corvio::testing::runCommand({CORVIO_PLATFORM_PATH, "source", "add-vdir", "Mine", "--contacts",
                                         (dir() / "contacts").string(), "--default"}, environment()).status, 0);
  ASSERT_EQ(corvio::testing::runCommand({CORVIO_PLATFORM_PATH, "permission", "contacts", "status", "3"}, environment()).status, 0);

  std::mutex mutex;
  std::vector<std::string> created;
  int updatesDone = 0, updatesRefused = 0, updatesOvertaken = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        json::Value reply = call("contacts_create", {{"given_name", "Writer" + std::to_string(t) + "x" + std::to_string(i)}});
        std::lock_guard lock(mutex);
        if (reply.contains("output")) created.push_back(reply["output"]["id"]);
        else ADD_FAILURE() << "a create failed: " << reply;
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        json::Value reply = call("contacts_update", {{"contact_id", "foreign-1"}, {"job_title", "T" + std::to_string(t * 10 + i)}});
        std::lock_guard lock(mutex);
        // Refused: the card changed since this process read it. Overtaken: written, then changed
        // by another writer before the read-back, which the reply says rather than claims.
        if (reply.contains("output")) ++updatesDone;
        else if (reply["error"]["code"] == "apple_apps_native_error") ++updatesRefused;
        else if (reply["error"]["code"] == "apple_apps_verification_failed") ++updatesOvertaken;
        else ADD_FAILURE() << "an update failed otherwise: " << reply;
      }
    });
  // The foreign program: a vdir writer that rewrites its card whole (new file, rename) each time.
  const int kForeignWrites = 40;
  threads.emplace_back([&] {
    for (int n = 1; n <= kForeignWrites; ++n) {
      fs::path temporary = book() / ".other-tmp";
      std::ofstream(temporary, std::ios::binary) << foreignCard(n);
      fs::rename(temporary, book() / "foreign-1.vcf");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Writers killed at random moments.
  threads.emplace_back([&] {
    std::mt19937 random(12345);
    for (int k = 0; k < 12; ++k) {
      pid_t pid = corvio::testing::startCommand(
          {PIM_HELPER_PATH}, environment(), request("contacts_create", {{"given_name", "Killed" + std::to_string(k)}}));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(created.size(), 12u);
  EXPECT_EQ(updatesDone + updatesRefused + updatesOvertaken, 8);
  // No foreign version was replaced by one made from an older read: the last one is there.
  EXPECT_NE(readText(book() / "foreign-1.vcf").find("X-COUNTER:" + std::to_string(kForeignWrites) + "\r\n"), std::string::npos);
  // Every card in the folder is whole.
  for (const auto& entry : fs::directory_iterator(book())) {
    std::string name = entry.path().filename().string();
    if (name.front() == '.') continue;  // temporary files, hidden from every vdir reader
    EXPECT_NO_THROW(parseCard(readText(entry.path()))) << name;
  }
  // Every verified create is there for a fresh reader.
  for (const std::string& id : created) EXPECT_TRUE(call("contacts_get_details", {{"contact_id", id}}).contains("output")) << id;
  json::Value writers = call("contacts_search", {{"query", "writer"}, {"limit", 100}});
  EXPECT_EQ(writers["output"]["contacts"].size(), created.size());
}

}  // namespace
}  // namespace corvio::platform::vcard
