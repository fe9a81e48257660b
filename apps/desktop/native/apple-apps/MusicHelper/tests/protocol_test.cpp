// music-helper's request handling and its differences from the shared helper protocol.
#include "music_fixture.h"

namespace corvio::music::testing {
namespace {

// The answer to input that is readable but not a known tool with an arguments object.
const std::string kShape = failure("apple_invalid_arguments", "Expected a tool and arguments.");
// The answer to input that cannot be read as JSON. It carries the native domain and code, which
// the shape error does not have.
const std::string kUnreadable = reply(
    R"({"error":{"code":"apple_music_catalog_failed","effectDisposition":"not_started","message":"JSON text is not readable",)"
    R"("nativeCode":3840,"nativeDomain":"NSCocoaErrorDomain"}})");

struct ReplyCase {
  const char* name;
  std::string input;
  std::string reply;
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class MusicProtocolReplies : public MusicHelperTest, public ::testing::WithParamInterface<ReplyCase> {};

// Uses run and not request, because request would wrap the input in a well-formed envelope.
TEST_P(MusicProtocolReplies, AnswersExactly) { EXPECT_EQ(run(GetParam().input), GetParam().reply); }

// A string at the top level counts as unreadable, while an array is read and then fails on its
// shape. Tool names are matched exactly, so "Status" is unknown.
INSTANTIATE_TEST_SUITE_P(Cases, MusicProtocolReplies, ::testing::Values(
  ReplyCase{"empty", "", kUnreadable},
  ReplyCase{"syntax", R"({"tool":)", kUnreadable},
  ReplyCase{"top_level_string", R"("status")", kUnreadable},
  ReplyCase{"invalid_utf8", "{\"tool\":\"status\xff\",\"arguments\":{}}", kUnreadable},
  ReplyCase{"top_level_array", "[]", kShape},
  ReplyCase{"no_arguments", R"({"tool":"status"})", kShape},
  ReplyCase{"arguments_not_object", R"({"tool":"status","arguments":[]})", kShape},
  ReplyCase{"tool_not_string", R"({"tool":1,"arguments":{}})", kShape},
  ReplyCase{"unknown_tool", R"({"tool":"music_play","arguments":{}})", kShape},
  ReplyCase{"tool_case_differs", R"({"tool":"Status","arguments":{}})", kShape},
  ReplyCase{"tool_of_another_helper", R"({"tool":"calendar_info","arguments":{}})", kShape}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(MusicHelperTest, InputSizeLimitIsInclusiveAndCheckedBeforeParsing) {
  // Unreadable JSON of the limit's size is parsed (and fails as JSON); one byte more is refused
  // before parsing.
  EXPECT_EQ(run("{" + std::string(1048575, 'x')), kUnreadable);
  // The brace and 1048576 more bytes make 1048577, one over the limit of 1048576. The different
  // error shows that the text was never parsed.
  EXPECT_EQ(run("{" + std::string(1048576, 'x')), kShape);
  // Within the limit, blank input would be unreadable JSON; here its size decides first.
  EXPECT_EQ(run(std::string(3 * 1048576, ' ')), kShape);
}

}  // namespace
}  // namespace corvio::music::testing
