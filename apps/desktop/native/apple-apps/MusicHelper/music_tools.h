#pragma once
// The tools of music-helper. Each takes the request's "arguments" and returns the "output" value,
// or raises MusicFailure (expected errors) or platform::NativeError (platform errors).
#include <string>

#include "platform/json.h"

namespace corvio::music {

json::Value status();
json::Value requestPermission(const json::Value& arguments);
json::Value musicSearch(const json::Value& arguments);

}  // namespace corvio::music
