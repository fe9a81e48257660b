// Several processes writing one store at once, and writers killed at random points: the store must
// stay sound and hold exactly the writes that were reported done.
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <sqlite3.h>

#include "tests/calendar_store_fixture.h"

namespace corvio::platform::calendar::testing {
namespace {

// Runs work in a child process; every line it reports through report() reaches the parent.
class Writer {
public:
  explicit Writer(const std::function<void(const std::function<void(const std::string&)>&)>& work) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int status = 0;
      try {
        work([&](const std::string& line) {
          const std::string text = line + "\n";
          if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
        });
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    ::close(fds[1]);
    read_ = fds[0];
  }

  // Waits for the child; returns its wait status and every whole line it reported.
  std::pair<int, std::vector<std::string>> finish() {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(read_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(read_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return {status, lines};
  }

  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int read_ = -1;
};

std::string scalar(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

class CalendarStoreDurability : public CalendarStoreTest {
protected:
  void expectSound() {
    EXPECT_EQ(scalar(databasePath(), "PRAGMA integrity_check"), "ok");
    // Every series and every detached occurrence has its index entry: no write was split.
    EXPECT_EQ(scalar(databasePath(), "SELECT count(*) FROM events e LEFT JOIN event_extent x ON x.id = e.id WHERE x.id IS NULL"), "0");
    EXPECT_EQ(scalar(databasePath(), "SELECT count(*) FROM occurrences o LEFT JOIN occurrence_extent x ON x.id = o.id "
                                     "WHERE o.body IS NOT NULL AND x.id IS NULL"),
              "0");
  }
};

// One numbered write: an event whose fields all carry the number, or, every third time, a detached
// occurrence of the series that the writer made first.
void numberedWrite(CalendarStore& store, int number, Event& series, const std::function<void(const std::string&)>& report) {
  if (number % 3 == 2) {
    auto occurrences = store.events(series.start, series.start + 400LL * 86'400'000, std::vector<Calendar>{series.calendar});
    Event occurrence = occurrences.at(static_cast<std::size_t>(number) % occurrences.size());
    occurrence.title = "detached " + std::to_string(number);
    store.saveEvent(occurrence, Span::thisEvent);
    report("detached " + std::to_string(number));
    return;
  }
  Event event;
  event.calendar = *store.defaultCalendarForNewEvents();
  event.title = "write " + std::to_string(number);
  event.notes = std::to_string(number);
  event.start = 1'700'000'000'000LL + number * 3'600'000LL;
  event.end = event.start + 1'800'000;
  event.alarms = {{std::nullopt, -60.0 * number}, {std::nullopt, 0}};
  store.saveEvent(event, Span::thisEvent);
  report(event.calendarItemIdentifier + " " + std::to_string(number));
}

Event makeSeries(const std::string& title) {
  auto store = openCalendarStore();
  Event series;
  series.calendar = *store->defaultCalendarForNewEvents();
  series.title = title;
  series.start = 1'600'000'000'000LL;
  series.end = series.start + 3'600'000;
  series.recurrenceRules.resize(1);
  series.recurrenceRules[0].frequency = Frequency::daily;
  series.recurrenceRules[0].end = RecurrenceEnd{std::nullopt, 300};
  store->saveEvent(series, Span::thisEvent);
  return series;
}

void expectReportedWritesPresent(const std::vector<std::string>& reported) {
  auto store = openCalendarStore();
  for (const auto& line : reported) {
    if (line.rfind("detached ", 0) == 0) continue;
    const auto space = line.find(' ');
    const std::string identifier = line.substr(0, space);
    const std::string number = line.substr(space + 1);
    const auto item = store->calendarItem(identifier);
    ASSERT_TRUE(item.has_value()) << line;
    const Event& event = std::get<Event>(*item);
    EXPECT_EQ(event.title, "write " + number);
    EXPECT_EQ(event.notes, number);
    EXPECT_EQ(event.alarms.size(), 2u);
  }
}

TEST_F(CalendarStoreDurability, ConcurrentWritersAllSucceedOrFailCleanly) {
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 30;
  openCalendarStore();  // the fresh account exists before the race starts
  std::vector<std::unique_ptr<Writer>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<Writer>([w](const auto& report) {
      Event series = makeSeries("series " + std::to_string(w));
      for (int i = 0; i < kWritesEach; ++i) {
        auto store = openCalendarStore();  // a new connection per write, as each helper run has
        numberedWrite(*store, w * 1000 + i, series, report);
      }
    }));
  }
  std::vector<std::string> reported;
  for (auto& writer : writers) {
    auto [status, lines] = writer->finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    reported.insert(reported.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(reported.size(), static_cast<std::size_t>(kWriters * kWritesEach));
  expectSound();
  expectReportedWritesPresent(reported);
  // Nothing beyond what was reported: the single events plus one series per writer.
  const auto singles = std::count_if(reported.begin(), reported.end(), [](const std::string& l) { return l.rfind("detached ", 0) != 0; });
  EXPECT_EQ(scalar(databasePath(), "SELECT count(*) FROM events"), std::to_string(singles + kWriters));
  const auto detached = static_cast<long>(reported.size()) - singles;
  EXPECT_LE(std::stol(scalar(databasePath(), "SELECT count(*) FROM occurrences")), detached);
}

TEST_F(CalendarStoreDurability, WriterKilledAtRandomLeavesASoundStore) {
  openCalendarStore();
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> delay(50, 400);
  std::vector<std::string> reported;
  int firstNumber = 0;
  for (int round = 0; round < 8; ++round) {
    Writer writer([firstNumber](const auto& report) {
      Event series = makeSeries("series");
      auto store = openCalendarStore();
      for (int i = firstNumber;; ++i) numberedWrite(*store, i, series, report);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    ::kill(writer.pid(), SIGKILL);
    auto [status, lines] = writer.finish();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    reported.insert(reported.end(), lines.begin(), lines.end());
    firstNumber += 100000;
  }
  EXPECT_FALSE(reported.empty());  // the writers got some writes done before they were killed
  expectSound();
  expectReportedWritesPresent(reported);
  // Every stored single event is whole: its fields agree with one another.
  auto store = openCalendarStore();
  for (const auto& event : store->events(1'600'000'000'000LL, 1'900'000'000'000LL, std::nullopt)) {
    if (event.hasRecurrenceRules()) continue;
    ASSERT_TRUE(event.notes.has_value());
    EXPECT_EQ(event.title, "write " + *event.notes);
    EXPECT_EQ(event.alarms.size(), 2u);
  }
}

}  // namespace
}  // namespace corvio::platform::calendar::testing
