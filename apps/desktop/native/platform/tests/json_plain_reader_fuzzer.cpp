// Any text the plain reader takes, the library must take and build alike, and the reader's two
// forms, and its cursor, must agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/json_plain_reader.h"
#include "platform/tests/json_plain_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvio::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plainValue = plain::read(text);
  std::vector<plain::Member> members;
  const bool plainMembers = plain::readMembers(text, members);
  // The cursor takes exactly the plain objects, and hands over what readMembers does.
  const auto cursor = plain::cursorMembers(text);
  if (!cursor.agree) std::abort();
  if (cursor.members.has_value() != (plainValue && plainValue->is_object())) std::abort();
  if (cursor.members && !plain::sameMembers(*cursor.members, members)) std::abort();
  if (!plainValue) {
    // readMembers takes the same documents, apart from top levels that are not containers.
    if (plainMembers) std::abort();
    return 0;
  }
  const auto library = plain::libraryRead(text);
  if (!library || !plain::sameTree(*plainValue, *library)) std::abort();
  if (plainMembers != (plainValue->is_object() || plainValue->is_array())) std::abort();
  if (plainValue->is_object()) {
    Value rebuilt = Value::object();
    for (auto& member : members) rebuilt[member.name] = std::move(member.value);
    if (!plain::sameTree(rebuilt, *plainValue)) std::abort();
  }
  return 0;
}
