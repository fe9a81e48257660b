#pragma once
// msgtext-helper's standard input and output.
#include <optional>
#include <string>

#include "platform/json.h"

namespace corvio::msgtext {

// Standard input in reads of at most inputChunkBytes, stopping as soon as more than maxInputBytes
// are held (so at most maxInputBytes + 1 bytes). Nothing when a read fails.
std::optional<std::string> readBatchInput();

// The object as compact JSON with sorted keys, then a line feed in a second write. Nothing is
// written when the object cannot be serialised.
void write(const json::Value& object);

// write of the whole-batch error reply.
void writeError(const std::string& message);

}  // namespace corvio::msgtext
