#include "apple-apps/AppleMessageText/batch_reader.h"

#include <array>
#include <string_view>

#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/json_scanner.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/json.h"

namespace corvio::msgtext {
namespace {

// What a value means to the rules, from where it sits.
enum class Slot : std::uint8_t { top, records, entry, guid, hex, other };
// What an open container is to the rules.
enum class Role : std::uint8_t { top, records, record, other };

struct Open {
  bool array = false;
  Role role = Role::other;
};

// A member name; only three names matter, so only the first few bytes are kept.
class MemberName final : public StringSink {
public:
  void append(std::string_view bytes) override {
    if (size_ > kKept) return;  // already too long to matter
    if (bytes.size() > kKept - size_) {
      size_ = kKept + 1;  // longer than any name that matters
      return;
    }
    bytes.copy(text_.data() + size_, bytes.size());
    size_ += bytes.size();
  }
  bool is(std::string_view name) const { return size_ <= kKept && std::string_view(text_.data(), size_) == name; }

private:
  static constexpr std::size_t kKept = 8;
  std::array<char, kKept> text_{};
  std::size_t size_ = 0;
};

class GuidText final : public StringSink {
public:
  explicit GuidText(std::string& guid) : guid_(guid) { guid_.clear(); }
  void append(std::string_view bytes) override {
    guid_.append(bytes.substr(0, maxGuidBytes + 1 - guid_.size()));
  }

private:
  std::string& guid_;
};

class HexBody final : public StringSink {
public:
  explicit HexBody(std::vector<std::uint8_t>& body) { decoder_.start(body, maxHexBytes); }
  void append(std::string_view bytes) override { decoder_.append(bytes); }
  // Hexadecimal digits stand for themselves in JSON: a body is decoded straight from the input.
  std::size_t takeAsTheyStand(std::string_view text) override { return decoder_.takeDigits(text); }
  bool complete() const { return decoder_.complete(); }

private:
  HexDecoder decoder_;
};

class BatchReader {
public:
  BatchReader(BatchInput& input, BatchHandler& handler) : scan_(input), handler_(handler) {}

  bool read() {
    if (!scan_.byteOrderMark()) return false;
    int c = scan_.token();
    Slot slot = Slot::top;
    for (;;) {
      // c starts a value, which sits at slot.
      bool opened = false;
      if (!value(c, slot, opened)) return false;
      if (opened) {
        c = scan_.token();
        if (c != closer()) {
          if (!firstInside(c, slot)) return false;
          continue;
        }
        close();
      }
      // A value is complete: what follows it closes containers, until a comma leads to the next.
      if (!afterValue(c, slot)) return false;
      if (depth_ == 0) return topIsContainer_ && endOfText();
    }
  }

private:
  // Reads the value c starts; a container is only opened.
  bool value(int c, Slot slot, bool& opened) {
    switch (c) {
      case '{':
      case '[':
        opened = true;
        return open(c == '[', slot);
      case '"':
        return stringValue(slot);
      case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        scalar(slot);
        return scan_.number(c);
      default:
        scalar(slot);
        return scan_.literal(c);
    }
  }

  // c is the first token inside the container just opened, not its closer: an element's first
  // byte, or a member name's quote.
  bool firstInside(int& c, Slot& slot) {
    if (stack_[depth_ - 1].array) {
      slot = elementSlot();
      return true;
    }
    return member(c, slot);
  }

  // After a complete value: closes containers until a comma (then c and slot are the next value's)
  // or the end of the top-level value.
  bool afterValue(int& c, Slot& slot) {
    while (depth_ > 0) {
      c = scan_.token();
      if (c == ',') {
        c = scan_.token();
        if (!stack_[depth_ - 1].array) return member(c, slot);
        slot = elementSlot();
        return true;
      }
      if (c != closer()) return false;
      close();
    }
    return true;
  }

  // A member name and its colon, c being the name's quote; leaves c at the value's first byte.
  bool member(int& c, Slot& slot) {
    MemberName name;
    if (c != '"' || !scan_.string(name) || scan_.token() != ':') return false;
    const Role role = stack_[depth_ - 1].role;
    slot = Slot::other;
    if (role == Role::top && name.is("records")) slot = Slot::records;
    if (role == Role::record && name.is("guid")) slot = Slot::guid;
    if (role == Role::record && name.is("hex")) slot = Slot::hex;
    c = scan_.token();
    return true;
  }

  Slot elementSlot() const { return stack_[depth_ - 1].role == Role::records ? Slot::entry : Slot::other; }
  int closer() const { return stack_[depth_ - 1].array ? ']' : '}'; }

  bool open(bool array, Slot slot) {
    if (depth_ == json::kMaxDepth) return false;  // deeper documents are unreadable, as for json::read
    Role role = Role::other;
    switch (slot) {
      case Slot::top:
        topIsContainer_ = true;
        if (!array) role = Role::top;
        break;
      case Slot::records:
        handler_.recordsMember(array);
        if (array) role = Role::records;
        break;
      case Slot::entry:
        if (handler_.entry(!array) && !array) {
          role = Role::record;
          fields_.guidIsString = fields_.hexIsString = fields_.bodyValid = false;
        }
        break;
      default:
        scalar(slot);  // a container where a string is needed counts as any other non-string
    }
    stack_[depth_++] = Open{array, role};
    return true;
  }

  void close() {
    if (stack_[--depth_].role == Role::record) handler_.record(fields_);
  }

  // A value that is not a string or a container: what the rules make of it at each slot.
  void scalar(Slot slot) {
    switch (slot) {
      case Slot::records: handler_.recordsMember(false); break;
      case Slot::entry: handler_.entry(false); break;
      case Slot::guid: fields_.guidIsString = false; break;
      case Slot::hex: fields_.hexIsString = false; break;
      default: break;
    }
  }

  bool stringValue(Slot slot) {
    if (slot == Slot::guid) {
      GuidText guid(fields_.guid);
      fields_.guidIsString = scan_.string(guid);
      return fields_.guidIsString;
    }
    if (slot == Slot::hex) {
      HexBody body(fields_.body);
      fields_.hexIsString = scan_.string(body);
      fields_.bodyValid = body.complete();
      return fields_.hexIsString;
    }
    scalar(slot);
    DiscardedString discarded;
    return scan_.string(discarded);
  }

  // After the top-level value only whitespace may follow, up to the end or a NUL byte (which
  // json::read takes for the end of the text).
  bool endOfText() {
    const int c = scan_.token();
    return c == JsonScanner::kEnd || c == 0;
  }

  JsonScanner scan_;
  BatchHandler& handler_;
  std::array<Open, json::kMaxDepth> stack_{};
  std::size_t depth_ = 0;
  bool topIsContainer_ = false;
  RecordFields fields_;
};

}  // namespace

bool readBatch(BatchInput& input, BatchHandler& handler) { return BatchReader(input, handler).read(); }

}  // namespace corvio::msgtext
