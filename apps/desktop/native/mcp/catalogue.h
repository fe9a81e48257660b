#pragma once
// The tool catalogue: every helper tool the server offers, read from tools.json (built into the
// program, and read by the tests from the same file).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace corvio::mcp {

struct Tool {
  std::string name;                       // the MCP tool name
  std::string helper;                     // program file name beside the server
  std::optional<std::string> helperTool;  // nothing: the arguments object is the whole request
  bool readOnly = false;
  json::Value listing;                    // the tools/list entry, without the catalogue-only members
};

class Catalogue {
public:
  // Raises std::runtime_error naming the first malformed entry.
  static Catalogue parse(std::string_view text);

  const Tool* find(std::string_view name) const;
  const std::vector<Tool>& tools() const { return tools_; }

private:
  std::vector<Tool> tools_;
  std::map<std::string, std::size_t, std::less<>> byName_;
};

// The catalogue built into this program.
const Catalogue& builtInCatalogue();

}  // namespace corvio::mcp
