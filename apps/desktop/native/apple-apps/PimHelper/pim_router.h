#pragma once
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

// Routes a checked request to its tool family and returns the success envelope.
json::Value route(const protocol::Request& request);

}  // namespace corvio::pim
