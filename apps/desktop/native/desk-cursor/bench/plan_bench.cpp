// Decoding a request against planning its action, for the largest "type" action and the longest
// drag. Planning should cost no more than decoding the same request's JSON; the ratios are printed
// after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/pointer_request.h"
#include "desk-cursor/tests/request_fixture.h"
#include "platform/json.h"

namespace {

using namespace corvio::desk;
using corvio::json::Value;

// The tests' well-formed request, carrying the action under measure.
std::string requestText(Value action) {
  Value request = testing::requestJson();
  request["id"] = "bench";
  request["action"] = std::move(action);
  return testing::text(request);
}

// 32768 UTF-16 units: ASCII, Latin, CJK and emoji, so chunks end early at surrogate pairs.
std::string largestTypeRequest() {
  std::string text;
  std::size_t units = 0;
  while (units + 6 <= 32768) {
    text += "H\u00e9\u6f22\U0001F600 ";
    units += 6;
  }
  while (units < 32768) {
    text += 'a';
    ++units;
  }
  return requestText({{"type", "type"}, {"text", text}});
}

std::string longestDragRequest() {
  Value path = Value::array();
  for (int i = 0; i < 128; ++i) path.push_back({{"x", 110.5 + i * 5.5}, {"y", 130 + i * 4.5}});
  return requestText({{"type", "drag"}, {"path", path}, {"modifiers", {{{"code", 56}, {"flag", 0x20000}}}}});
}

void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto request = decodePointerRequest(text);
    if (!request) state.SkipWithError("request does not decode");
    benchmark::DoNotOptimize(request);
  }
}

void plan(benchmark::State& state, const std::string& text) {
  auto request = decodePointerRequest(text);
  if (!request) {
    state.SkipWithError("request does not decode");
    return;
  }
  std::size_t events = 0;
  for (auto _ : state) {
    PointerPlan result = pointerEvents(request->action, request->viewport);
    events = result.events.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["events"] = static_cast<double>(events);
}

const std::string& typeText() {
  static const std::string text = largestTypeRequest();
  return text;
}
const std::string& dragText() {
  static const std::string text = longestDragRequest();
  return text;
}

void BM_DecodeType(benchmark::State& state) { decode(state, typeText()); }
void BM_PlanType(benchmark::State& state) { plan(state, typeText()); }
void BM_DecodeDrag(benchmark::State& state) { decode(state, dragText()); }
void BM_PlanDrag(benchmark::State& state) { plan(state, dragText()); }

BENCHMARK(BM_DecodeType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanType)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanDrag)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration (the build machine is shared, so wall time is noisy) so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        nanoseconds[run.benchmark_name()] = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

void printRatio(const RatioReporter& reporter, const char* label, const char* planName, const char* decodeName) {
  auto p = reporter.nanoseconds.find(planName);
  auto d = reporter.nanoseconds.find(decodeName);
  if (p == reporter.nanoseconds.end() || d == reporter.nanoseconds.end() || d->second <= 0) return;
  std::printf("%s: plan %.1f us / decode %.1f us CPU = %.2f (goal <= 1)\n", label, p->second / 1e3, d->second / 1e3,
              p->second / d->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatio(reporter, "type, 32768 units", "BM_PlanType", "BM_DecodeType");
  printRatio(reporter, "drag, 128 points", "BM_PlanDrag", "BM_DecodeDrag");
  return 0;
}
