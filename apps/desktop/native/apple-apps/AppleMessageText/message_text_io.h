#pragma once
// msgtext-helper's standard output.
#include <string_view>

namespace corvio::msgtext {

// The reply, then a line feed in a second write. A reader that has gone is not told anything.
void writeReply(std::string_view reply);

}  // namespace corvio::msgtext
