#pragma once
// Every "contacts_" tool: search, details, create, update and delete, each write read back.
#include <string>

#include "platform/json.h"

namespace corvio::pim {

json::Value contactTool(const json::Value& arguments, const std::string& tool);

}  // namespace corvio::pim
