#pragma once
// pim-helper's rules for the shared serve loop and its tool table.
#include <span>

#include "apple-apps/protocol/serve.h"

namespace corvio::pim {

extern const protocol::HelperRules kRules;

// status, request_permission, and the calendar, reminder and contacts families.
std::span<const protocol::Tool> tools();

}  // namespace corvio::pim
