#pragma once
// geo-helper's rules for the shared serve loop and its tool table.
#include <span>

#include "apple-apps/protocol/serve.h"

namespace corvio::geo {

extern const protocol::HelperRules kRules;

std::span<const protocol::Tool> tools();

}  // namespace corvio::geo
