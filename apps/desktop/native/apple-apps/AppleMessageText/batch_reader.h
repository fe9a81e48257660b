#pragma once
// One batch's JSON read from its input in one pass as it arrives, keeping only what the batch rules
// look at: each record's fields are handed over as its object ends, a "hex" body already decoded,
// so the batch is never held as its input text, nor as a parsed document, nor as all its bodies.
#include <cstdint>
#include <string>
#include <vector>

#include "apple-apps/AppleMessageText/batch_input.h"

namespace corvio::msgtext {

// The members of one record object that the rules look at; for a member named twice the last one
// counts, as in a parsed document.
struct RecordFields {
  bool guidIsString = false;
  std::string guid;  // the "guid" string, cut after maxGuidBytes + 1 bytes (longer ones are refused)
  bool hexIsString = false;
  bool bodyValid = false;  // the "hex" string had an even number, at most maxHexBytes, of digits
  std::vector<std::uint8_t> body;  // the bytes it stands for, when valid
};

// What the batch rules hear about, in the order of the text.
class BatchHandler {
public:
  // A member "records" of the top-level object starts; a later one replaces what an earlier held.
  virtual void recordsMember(bool isArray) = 0;
  // An entry of that "records" array starts. True when it is an object whose members are to be
  // read into a record (then handed to record() when it ends).
  virtual bool entry(bool isObject) = 0;
  // A record object ended. Its fields are reset after the call; the body's storage may be swapped
  // out and back to be reused.
  virtual void record(RecordFields& fields) = 0;

protected:
  ~BatchHandler() = default;
};

// Reads the input to the end of its top-level value (or its first error), telling handler what the
// rules look at. True when the text is JSON as json::read reads it (the same syntax, UTF-8 and depth
// rules) with an object or an array at the top level. The rest of the input is left unread.
bool readBatch(BatchInput& input, BatchHandler& handler);

}  // namespace corvio::msgtext
