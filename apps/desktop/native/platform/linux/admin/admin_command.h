#pragma once
// The command table of `corvio-platform`, the admin program of the substitute platform.
//
// Each file of commands registers its own entries at start-up:
//
//   namespace { const corvio::platform::admin::Registration kWeather{
//       {"weather", "weather <city> <json>   set the simulated weather", &runWeather}}; }
//
// and is compiled into the program by its folder's CMake file:
//   target_sources(corvio-platform PRIVATE weather_commands.cpp)
//   target_link_libraries(corvio-platform PRIVATE <its substitute library>)
//
// A command gets the words after its name; it prints JSON with print() and raises UsageError for
// bad words (the program then prints the message and the command's usage and exits with 2).
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace corvio::platform::admin {

using Words = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;  // one or more lines, each "name args   what it does"
  void (*run)(const Words& words);
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Registration {
public:
  explicit Registration(const Command& command);
};

// Every registered command, in name order.
std::vector<Command> commands();

// Prints a JSON document (compact, sorted keys) and a line feed on standard output.
void print(const json::Value& value);

// Word parsing shared by the commands; each raises UsageError with a message naming the word.
std::int64_t integerWord(const std::string& word, std::string_view what);
// The word at index, or a UsageError naming what was expected.
const std::string& word(const Words& words, std::size_t index, std::string_view what);

}  // namespace corvio::platform::admin
