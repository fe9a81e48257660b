/*
 * Keeps the list of commands that Registration objects fill before main runs, hands it out as a
 * sorted copy, and gives the commands their JSON output and argument checks.
 */
#include "platform/linux/admin/admin_command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace corvio::platform::admin {
namespace {

// The static sits inside the function so that it is built on first use, whichever file's
// Registration happens to run first.
std::vector<Command>& table() {
  static std::vector<Command> entries;
  return entries;
}

}  // namespace

Registration::Registration(const Command& command) { table().push_back(command); }

std::vector<Command> commands() {
  std::vector<Command> sorted = table();
  std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  return sorted;
}

void print(const json::Value& value) {
  const std::string text = json::write(value) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::int64_t integerWord(const std::string& word, std::string_view what) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Requiring end to be the end of the word rejects "12x", which from_chars alone would read as
  // 12.
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) {
    throw UsageError(std::string(what) + " must be an integer: " + word);
  }
  return value;
}

const std::string& word(const Words& words, std::size_t index, std::string_view what) {
  if (index >= words.size()) throw UsageError("missing " + std::string(what));
  return words[index];
}

}  // namespace corvio::platform::admin
