/*
 * Turns the JSON catalogue into Tool records and an index of their names. Parsing checks the
 * entries in order and throws at the first bad one, so no partial catalogue is returned. Lookups
 * go from a name to a position in tools_, and the built-in copy is parsed on first use and shared
 * afterwards.
 */
#include "mcp/catalogue.h"

#include <stdexcept>

#include "mcp/catalogue_data.h"

namespace corvio::mcp {
namespace {

std::string requiredString(const json::Value& entry, const char* key, const std::string& where) {
  std::optional<std::string> value = json::stringMember(entry, key);
  if (!value || value->empty()) throw std::runtime_error(where + ": \"" + key + "\" must be a nonempty string");
  return *value;
}

// Missing annotations, a missing hint or a value that is not a boolean count as false, so a tool
// is read-only only when its entry says so outright.
bool hint(const json::Value& entry, const char* key) {
  const json::Value* annotations = json::member(entry, "annotations");
  const json::Value* value = annotations ? json::member(*annotations, key) : nullptr;
  return value && value->is_boolean() && value->get<bool>();
}

Tool toolFrom(const json::Value& entry, std::size_t index) {
  std::string where = "catalogue entry " + std::to_string(index);
  Tool tool;
  tool.name = requiredString(entry, "name", where);
  tool.helper = requiredString(entry, "helper", where);
  // The key must be present even when its value is null, so leaving it out is an error and not a
  // silent change of the request's form.
  const json::Value* helperTool = json::member(entry, "helper_tool");
  if (!helperTool) throw std::runtime_error(where + ": \"helper_tool\" is missing");
  if (helperTool->is_string()) {
    tool.helperTool = helperTool->get<std::string>();
  } else if (!helperTool->is_null()) {
    throw std::runtime_error(where + ": \"helper_tool\" must be a string or null");
  }
  const json::Value* schema = json::member(entry, "inputSchema");
  if (!schema || !schema->is_object()) throw std::runtime_error(where + ": \"inputSchema\" must be an object");
  tool.readOnly = hint(entry, "readOnlyHint");
  tool.listing = json::Value::object();
  // Only these members are copied, which keeps helper and helper_tool out of what clients see.
  for (const char* key : {"name", "title", "description", "inputSchema", "annotations"}) {
    if (const json::Value* value = json::member(entry, key)) tool.listing[key] = *value;
  }
  return tool;
}

}  // namespace

Catalogue Catalogue::parse(std::string_view text) {
  json::Value document = json::read(text);
  const json::Value* entries = json::member(document, "tools");
  if (!entries || !entries->is_array()) throw std::runtime_error("the catalogue must hold a \"tools\" array");
  Catalogue catalogue;
  for (const json::Value& entry : *entries) {
    Tool tool = toolFrom(entry, catalogue.tools_.size());
    // The index holds the position before the push: the third entry gets 2. Positions, unlike
    // pointers, stay right when tools_ grows.
    if (!catalogue.byName_.emplace(tool.name, catalogue.tools_.size()).second) {
      throw std::runtime_error("catalogue names " + tool.name + " twice");
    }
    catalogue.tools_.push_back(std::move(tool));
  }
  return catalogue;
}

const Tool* Catalogue::find(std::string_view name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &tools_[found->second];
}

const Catalogue& builtInCatalogue() {
  static const Catalogue catalogue = Catalogue::parse(std::string_view(kCatalogueJson, kCatalogueJsonSize));
  return catalogue;
}

}  // namespace corvio::mcp
