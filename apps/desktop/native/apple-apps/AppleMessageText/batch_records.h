#pragma once
// The records of one batch, read from its JSON text in one pass: each "hex" body is decoded as the
// parser reaches it, so the batch is held as its input and its decoded bodies, never also as a
// parsed document of hexadecimal strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvio::msgtext {

struct BatchRecord {
  std::optional<std::string> guid;  // nothing: absent, or not a string
  bool hexIsString = false;         // false: absent, or not a string
  // With a string "hex": its bytes, or nothing when it is oversized or not hexadecimal.
  std::optional<std::vector<std::uint8_t>> body;
};

struct BatchRecords {
  bool readable = false;       // the text is JSON with an object or an array at the top level
  bool recordsArray = false;   // the top level is an object whose "records" is an array
  bool everyEntryObject = true;
  std::size_t count = 0;       // entries of "records"
  std::vector<BatchRecord> records;  // the first maxRecords entries that are objects, in order
};

// Reads the text as json::read does (the same syntax, UTF-8 and depth rules; for a member named
// twice the last one counts) and keeps what the batch rules look at.
BatchRecords readBatchRecords(std::string_view text);

}  // namespace corvio::msgtext
