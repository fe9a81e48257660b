#include "apple-apps/AppleMessageText/record_answers.h"

#include "apple-apps/AppleMessageText/message_text_batch.h"

namespace corvio::msgtext {

// Every key is given in ascending order, the order json::write keeps. Writing the answers as they
// come, instead of building each one as a tree and writing that, was an eighth of a batch's work.
void RecordAnswers::restart() {
  writer_ = json::TextWriter();
  writer_.beginObject();
  writer_.key(json::Name("output"));
  writer_.beginObject();
  writer_.key(json::Name("records"));
  writer_.beginArray();
}

void RecordAnswers::available(std::string_view guid, std::string_view text) {
  writer_.beginObject();
  writer_.key(json::Name("available"));
  writer_.value(true);
  writer_.key(json::Name("decoder"));
  writer_.value(kDecoderName);
  writer_.key(json::Name("guid"));
  writer_.value(guid);
  writer_.key(json::Name("text"));
  writer_.value(text);
  writer_.endObject();
}

void RecordAnswers::unavailable(std::string_view guid, const char* reason) {
  writer_.beginObject();
  writer_.key(json::Name("available"));
  writer_.value(false);
  writer_.key(json::Name("guid"));
  writer_.value(guid);
  writer_.key(json::Name("reason"));
  writer_.value(reason);
  writer_.endObject();
}

std::string RecordAnswers::finish() {
  writer_.endArray();
  writer_.endObject();
  writer_.endObject();
  return writer_.take();
}

}  // namespace corvio::msgtext
