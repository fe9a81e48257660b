// The library's own cost per event, from authorize to the confirmed delivery, against the
// simulated desktop's bare cost to post one event and deliver it to an application monitor.
// The simulated desktop delivers as soon as its main queue is drained.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "desk-cursor/corvio_desk_cursor.h"
#include "platform/app_state.h"
#include "platform/event_services.h"
#include "platform/json.h"
#include "platform/main_thread.h"
#include "platform/sim_desktop_control.h"

namespace {

namespace pf = corvio::platform;
namespace json = corvio::json;

std::int32_t lastIndex = -1;

// This thread's processor time: the machine is shared, so wall time would measure the neighbours.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

extern "C" std::int32_t notePermit(const char* text, void*) {
  lastIndex = json::read(text)["index"].get<std::int32_t>();
  return 1;
}
extern "C" std::int32_t consent(void*) { return 1; }
extern "C" void ignoreReport(const char*, void*) {}

// Begins a typing operation long enough for thousands of events; waits for its first permit.
void beginLongOperation(void* handle) {
  char geometry[4096];
  corvio_desk_cursor_inspect(handle, geometry, sizeof geometry);
  json::Value request{{"id", "bench"}, {"tag", "1"}, {"viewport", {{"x", 100}, {"y", 100}, {"width", 800}, {"height", 600}}},
                      {"expected", json::read(geometry)}, {"action", {{"type", "type"}, {"text", std::string(32768, 'a')}}}};
  auto text = json::write(request);
  lastIndex = -1;
  if (corvio_desk_cursor_begin(handle, text.c_str(), nullptr, notePermit, consent, ignoreReport) != 1) {
    char diagnostic[16384];
    corvio_desk_cursor_diagnose(diagnostic, sizeof diagnostic);
    fprintf(stderr, "%s\n", diagnostic);
  }
  pf::runMainQueue();
}

void LibraryCostPerEvent(benchmark::State& state) {
  corvio_sim_reset();
  void* handle = corvio_sim_setup_host();
  beginLongOperation(handle);
  for (auto _ : state) {
    if (lastIndex < 0) {
      corvio_desk_cursor_end("bench");
      beginLongOperation(handle);
    }
    const std::int32_t index = lastIndex;
    lastIndex = -1;
    double start = threadSeconds();
    std::int32_t posted = corvio_desk_cursor_authorize("bench", index, 1);
    pf::runMainQueue();  // the tap and the application monitor confirm the delivery
    double stop = threadSeconds();
    state.SetIterationTime(stop - start);
    if (posted != 1) state.SkipWithError("authorization refused");
    pf::advanceClock(10'000'000);  // the pause, then the next step asks for the next permit
  }
  // Finish the typing, so that no key is left held (which would quarantine the operation).
  while (lastIndex >= 0) {
    const std::int32_t index = lastIndex;
    lastIndex = -1;
    corvio_desk_cursor_authorize("bench", index, 1);
    pf::runMainQueue();
    pf::advanceClock(10'000'000);
  }
  corvio_desk_cursor_end("bench");
  corvio_desk_cursor_dispose();
  corvio_sim_reset();
}
BENCHMARK(LibraryCostPerEvent)->UseManualTime();

void BarePostAndDeliver(benchmark::State& state) {
  corvio_sim_reset();
  corvio_sim_setup_host();
  auto tap = pf::createSessionTap(~0ULL, [](std::uint32_t, pf::InputEvent&) { return pf::TapVerdict::pass; });
  pf::addTapToMainRunLoop(tap);
  pf::enableTap(tap, true);
  std::int64_t delivered = 0;
  auto monitor = pf::addLocalMonitor(~0ULL, [&](const pf::ApplicationEvent&) {
    ++delivered;
    return true;
  });
  pf::InputEvent event;
  event.type = pf::InputEventType::keyDown;
  event.sourceProcessId = pf::currentProcessId();
  event.sourceStateId = 0x100;
  for (auto _ : state) {
    double start = threadSeconds();
    event.userData += 1;
    event.timestamp = pf::monotonicNanoseconds();
    pf::postEvent(event);
    pf::runMainQueue();
    double stop = threadSeconds();
    state.SetIterationTime(stop - start);
  }
  benchmark::DoNotOptimize(delivered);
  monitor.reset();
  pf::invalidateTap(tap);
  corvio_sim_reset();
}
BENCHMARK(BarePostAndDeliver)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
