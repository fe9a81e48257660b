#pragma once
// The reply's answers, written as each record is answered: straight into the reply's text with the
// platform's JSON writer, byte for byte what json::write makes of the tree
// {"output":{"records":[..]}} holding the same answers.
#include <string>
#include <string_view>

#include "platform/json.h"

namespace corvio::msgtext {

class RecordAnswers {
public:
  RecordAnswers() { restart(); }

  // Drops the answers written so far: a later "records" member replaces an earlier one.
  void restart();
  // {"available":true,"decoder","guid","text"}.
  void available(std::string_view guid, std::string_view text);
  // {"available":false,"guid","reason"}.
  void unavailable(std::string_view guid, const char* reason);
  // The finished reply, once all the answers are written.
  std::string finish();

private:
  json::TextWriter writer_;
};

}  // namespace corvio::msgtext
