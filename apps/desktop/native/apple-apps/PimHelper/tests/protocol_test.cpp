// The shared helper protocol, seen through the real pim-helper process.
#include <gtest/gtest.h>

#include "test-support/helper_process.h"

namespace {

using corvio::testing::runProcess;
using corvio::testing::TemporaryDirectory;

// gtest builds a new fixture object for each test, so every test gets its own empty platform root
// and none sees what another left behind.
class PimProtocol : public ::testing::Test {
protected:
  // Expects exit status 0 for refused input too: a refusal is told by the JSON in the output, not
  // by the status.
  std::string run(const std::string& input) {
    auto result = runProcess(PIM_HELPER_PATH, input, {{"CORVIO_PLATFORM_ROOT", root.path()}});
    EXPECT_EQ(result.exitStatus, 0);
    return result.output;
  }
  TemporaryDirectory root;
};

// The answer to JSON that parses but is not an object with a string "tool" and an object
// "arguments". Replies are compared byte for byte, so key order and the closing newline count.
const std::string kShape =
    R"({"error":{"code":"invalid_arguments","effectDisposition":"not_started","message":"Expected {tool,arguments} JSON input."}})"
    "\n";
// The answer when the text cannot be read as a JSON request at all, which takes in a bare
// top-level string.
const std::string kUnreadable =
    R"({"error":{"code":"apple_apps_native_error","effectDisposition":"not_started","message":"Apple framework error NSCocoaErrorDomain (3840). No mutation was dispatched."}})"
    "\n";
// The answer to a well-formed request whose tool name is not known.
const std::string kUnsupported =
    R"({"error":{"code":"apple_apps_unsupported","effectDisposition":"not_started","message":"Unsupported native data operation."}})"
    "\n";

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct ReplyCase {
  const char* name;
  std::string input;
  std::string reply;
};

class PimProtocolReplies : public PimProtocol, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PimProtocolReplies, AnswersExactly) { EXPECT_EQ(run(GetParam().input), GetParam().reply); }

// Tool names are case-sensitive, as "Status" shows. The deep nesting case is 400000 bytes, well
// under the size limit, so it is the parser that refuses it.
INSTANTIATE_TEST_SUITE_P(Cases, PimProtocolReplies, ::testing::Values(
  ReplyCase{"empty", "", kUnreadable},
  ReplyCase{"syntax", "{\"tool\":", kUnreadable},
  ReplyCase{"top_level_string", "\"status\"", kUnreadable},
  ReplyCase{"invalid_utf8", "{\"tool\":\"status\xff\",\"arguments\":{}}", kUnreadable},
  ReplyCase{"top_level_array", "[]", kShape},
  ReplyCase{"no_arguments", R"({"tool":"status"})", kShape},
  ReplyCase{"arguments_not_object", R"({"tool":"status","arguments":[]})", kShape},
  ReplyCase{"arguments_null", R"({"tool":"status","arguments":null})", kShape},
  ReplyCase{"tool_not_string", R"({"tool":1,"arguments":{}})", kShape},
  ReplyCase{"capital_tool", R"({"tool":"Status","arguments":{}})", kUnsupported},
  ReplyCase{"family_without_underscore", R"({"tool":"calendar","arguments":{}})", kUnsupported},
  ReplyCase{"deep_nesting", std::string(200000, '[') + std::string(200000, ']'), kUnreadable}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(PimProtocol, InputSizeLimitIsInclusive) {
  const std::string head = R"({"tool":"Status","arguments":{},"pad":")";
  const std::string tail = "\"}";
  // The head takes 39 bytes and the tail 2, so 1048535 bytes of padding make exactly 1048576.
  std::string exact = head + std::string(1048576 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), 1048576u);
  EXPECT_EQ(run(exact), kUnsupported);  // parsed: the tool name is what is refused
  std::string over = head + std::string(1048577 - head.size() - tail.size(), 'x') + tail;
  EXPECT_EQ(run(over), kShape);
  // Blanks hold no JSON value and would be unreadable, like the empty input above; kShape shows
  // that the size is checked first.
  EXPECT_EQ(run(std::string(4 * 1048576, ' ')), kShape);  // refused before parsing
}

}  // namespace
