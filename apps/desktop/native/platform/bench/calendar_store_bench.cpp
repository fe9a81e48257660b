// Occurrences of a window in stores of different sizes: the index should make the cost follow the
// window, not the store. Both stores hold events at the same density (one every eight hours, 1%
// of them weekly series of twelve), so a month holds about the same events in each.
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "platform/calendar_store.h"
#include "platform/linux/calendar_admin.h"
#include "test-support/helper_process.h"

namespace calendar = corvio::platform::calendar;

namespace {

constexpr calendar::Instant kHour = 3'600'000;
constexpr calendar::Instant kDay = 24 * kHour;
constexpr calendar::Instant kOrigin = calendar::admin::kFillOrigin;
constexpr calendar::Instant kSpacing = calendar::admin::kFillSpacing;

struct Store {
  std::unique_ptr<corvio::testing::TemporaryDirectory> root;
  int events = 0;
};

Store& store(int events) {
  static std::map<int, Store> stores;
  Store& entry = stores[events];
  if (entry.root) return entry;
  entry.root = std::make_unique<corvio::testing::TemporaryDirectory>();
  entry.events = events;
  ::setenv("CORVIO_PLATFORM_ROOT", entry.root->path().c_str(), 1);
  calendar::admin::fillEvents(events);
  return entry;
}

// A window of the given length in the middle of the store.
void occurrencesInWindow(benchmark::State& state, int events, calendar::Instant length) {
  Store& entry = store(events);
  ::setenv("CORVIO_PLATFORM_ROOT", entry.root->path().c_str(), 1);
  ::setenv("TZ", "Europe/Berlin", 1);
  auto connection = calendar::openCalendarStore();
  const calendar::Instant start = kOrigin + (events / 2) * kSpacing;
  std::size_t found = 0;
  for (auto _ : state) {
    auto occurrences = connection->events(start, start + length, std::nullopt);
    found = occurrences.size();
    benchmark::DoNotOptimize(occurrences);
  }
  state.counters["occurrences"] = static_cast<double>(found);
}

void OneMonthIn1000Events(benchmark::State& state) { occurrencesInWindow(state, 1000, 30 * kDay); }
void OneMonthIn100000Events(benchmark::State& state) { occurrencesInWindow(state, 100000, 30 * kDay); }
void OneYearIn100000Events(benchmark::State& state) { occurrencesInWindow(state, 100000, 365 * kDay); }

// What one helper run pays: a new connection, then the query.
void OpenAndOneMonthIn100000Events(benchmark::State& state) {
  Store& entry = store(100000);
  ::setenv("CORVIO_PLATFORM_ROOT", entry.root->path().c_str(), 1);
  const calendar::Instant start = kOrigin + 50000 * kSpacing;
  for (auto _ : state) {
    auto connection = calendar::openCalendarStore();
    benchmark::DoNotOptimize(connection->events(start, start + 30 * kDay, std::nullopt));
  }
}

}  // namespace

BENCHMARK(OneMonthIn1000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneMonthIn100000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK(OneYearIn100000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenAndOneMonthIn100000Events)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
