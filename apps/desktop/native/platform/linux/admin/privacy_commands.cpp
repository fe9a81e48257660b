// corvio-platform commands for permissions, entitlements and information-dictionary keys.
#include "platform/linux/admin/admin_command.h"
#include "platform/native_error.h"
#include "platform/privacy.h"

namespace corvio::platform::admin {
namespace {

// Yields the same three words that parseAnswer accepts, so a printed answer can be typed back into
// the permission command.
const char* answerWord(privacy::AnswerKind kind) {
  switch (kind) {
    case privacy::AnswerKind::grant: return "grant";
    case privacy::AnswerKind::decline: return "decline";
    case privacy::AnswerKind::error: return "error";
  }
  // Reached just when kind holds a value outside the three enumerators.
  return "grant";
}

// Reads everything back from the privacy functions instead of echoing the command's words. The two
// error keys appear just for an error answer.
json::Value permissionDocument(const std::string& service) {
  const auto answer = privacy::answer(service);
  json::Value document{{"service", service}, {"status", privacy::status(service)}, {"answer", answerWord(answer.kind)}};
  if (answer.kind == privacy::AnswerKind::error) {
    document["error_domain"] = answer.errorDomain;
    document["error_code"] = answer.errorCode;
  }
  return document;
}

// Positions count from the service at 0, so the kind is word 2. For "contacts answer error D 7"
// the domain is word 3 and the code 7 is word 4; grant and decline leave both empty.
privacy::SimulatedAnswer parseAnswer(const Words& words) {
  const std::string& kind = word(words, 2, "answer (grant, decline or error)");
  if (kind == "grant") return {privacy::AnswerKind::grant, {}, 0};
  if (kind == "decline") return {privacy::AnswerKind::decline, {}, 0};
  if (kind == "error") {
    return {privacy::AnswerKind::error, word(words, 3, "error domain"), integerWord(word(words, 4, "error code"), "error code")};
  }
  throw UsageError("answer must be grant, decline or error: " + kind);
}

void runPermission(const Words& words) {
  const std::string& service = word(words, 0, "service");
  if (words.size() > 1) {
    const std::string& what = words[1];
    if (what == "status") {
      privacy::setStatus(service, integerWord(word(words, 2, "status"), "status"));
    } else if (what == "answer") {
      // parseAnswer throws on a bad word before setAnswer is entered, so a rejected answer changes
      // nothing.
      privacy::setAnswer(service, parseAnswer(words));
    } else {
      throw UsageError("expected status or answer: " + what);
    }
  }
  print(permissionDocument(service));
}

void runEntitlement(const Words& words) {
  const std::string& name = word(words, 0, "entitlement name");
  if (words.size() > 1) {
    if (words[1] == "--unset") {
      privacy::setEntitlement(name, std::nullopt);
    } else {
      // A word that is not JSON is taken as a string value, as a mistyped signature might hold.
      json::Value value(words[1]);
      // value already holds the word as a JSON string, and a failed parse leaves it so: true is
      // stored as a boolean, yes as the string "yes".
      try {
        value = json::readAnyTopLevel(words[1]);
      } catch (const NativeError&) {
      }
      privacy::setEntitlement(name, value);
    }
  }
  print({{"entitlement", name}, {"granted", privacy::entitlement(name)}});
}

void runInfo(const Words& words) {
  const std::string& key = word(words, 0, "key");
  if (words.size() > 1) {
    // The explicit optional gives both branches of the conditional one type. An empty word is
    // passed on as an empty string, not as a removal.
    privacy::setInfoValue(key, words[1] == "--unset" ? std::nullopt : std::optional<std::string>(words[1]));
  }
  const auto value = privacy::infoValue(key);
  print({{"key", key}, {"value", value ? json::Value(*value) : json::Value()}});
}

// Nothing refers to this object by name; constructing it during static initialization, with
// command word, help text and handler, is its whole use.
const Registration kPermission{{"permission",
                                "permission <service> [status <n> | answer grant|decline|error <domain> <code>]\n"
                                "      show or set a privacy permission and the simulated user's answer\n"
                                "      (services: calendar_events reminders contacts location music input_listening\n"
                                "      accessibility, or any other name)",
                                &runPermission}};
const Registration kEntitlement{{"entitlement",
                                 "entitlement <name> [<json value> | --unset]   show or set a signature entitlement",
                                 &runEntitlement}};
const Registration kInfo{{"info", "info <key> [<value> | --unset]   show or set an information-dictionary key",
                          &runInfo}};

}  // namespace
}  // namespace corvio::platform::admin
