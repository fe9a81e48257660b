// Any text given as the control JSON is either refused or decoded into descriptions that keep
// every rule, without crashing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "CorvioCrewButtons/control_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto descriptions = corvio::crew::readControlDescriptions(text);
  if (!descriptions) return 0;
  if (descriptions->size() > corvio::crew::kMaxDescriptions) std::abort();
  std::set<std::string_view> ids;
  for (const auto& d : *descriptions) {
    bool sound = corvio::crew::validIdentifier(d.id) && ids.insert(d.id).second && std::isfinite(d.bounds.x) &&
                 std::fabs(d.bounds.x) <= 800000 && d.bounds.width >= 0 && d.bounds.width <= 65536 &&
                 d.title.size() <= 512 && d.symbol.size() <= 96 && d.cornerRadius >= 0 && d.cornerRadius <= 2048;
    if (!sound) std::abort();
  }
  return 0;
}
