#include "apple-apps/AppleMessageText/batch_records.h"

#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/json.h"

namespace corvio::msgtext {
namespace {

// Nesting of the parts the batch rules look at: the top-level object, its "records" array, one
// record object.
constexpr std::size_t kTopLevel = 1;
constexpr std::size_t kRecordsLevel = 2;
constexpr std::size_t kRecordLevel = 3;

enum class Shape { scalar, string, object, array };
enum class Member { other, guid, hex };

// The library's SAX events, of which only the values that sit where a record's members sit are
// kept; everything else is checked by the parser and dropped.
class RecordsSax {
public:
  explicit RecordsSax(BatchRecords& batch) : batch_(batch) {}

  bool null() { return value(Shape::scalar, nullptr); }
  bool boolean(bool) { return value(Shape::scalar, nullptr); }
  bool number_integer(json::Value::number_integer_t) { return value(Shape::scalar, nullptr); }
  bool number_unsigned(json::Value::number_unsigned_t) { return value(Shape::scalar, nullptr); }
  bool number_float(json::Value::number_float_t, const std::string&) { return value(Shape::scalar, nullptr); }
  bool string(std::string& text) { return value(Shape::string, &text); }
  bool binary(json::Value::binary_t&) { return value(Shape::scalar, nullptr); }
  bool start_object(std::size_t) { return value(Shape::object, nullptr) && enter(); }
  bool start_array(std::size_t) { return value(Shape::array, nullptr) && enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(std::string& name) {
    if (depth_ == kTopLevel) recordsNext_ = topIsObject_ && name == "records";
    if (depth_ == kRecordLevel && inRecord_) member_ = name == "guid" ? Member::guid : name == "hex" ? Member::hex : Member::other;
    return true;
  }

private:
  // One value, at the depth of the container that holds it (before a container opens).
  bool value(Shape shape, std::string* text) {
    if (depth_ == 0) {
      batch_.readable = shape == Shape::object || shape == Shape::array;
      topIsObject_ = shape == Shape::object;
    } else if (depth_ == kTopLevel && recordsNext_) {
      recordsNext_ = false;
      startRecords(shape == Shape::array);
    } else if (depth_ == kRecordsLevel && inRecords_) {
      entry(shape == Shape::object);
    } else if (depth_ == kRecordLevel && inRecord_) {
      memberValue(shape, text);
    }
    return true;
  }

  // "records" again replaces what an earlier one held, as the last member of a name counts.
  void startRecords(bool isArray) {
    batch_.recordsArray = isArray;
    batch_.everyEntryObject = true;
    batch_.count = 0;
    batch_.records.clear();
    inRecords_ = isArray;
    pendingRecords_ = isArray;
  }

  void entry(bool isObject) {
    ++batch_.count;
    if (!isObject) {
      batch_.everyEntryObject = false;
      return;
    }
    pendingRecord_ = batch_.everyEntryObject && batch_.count <= maxRecords;
    if (pendingRecord_) batch_.records.emplace_back();
  }

  void memberValue(Shape shape, std::string* text) {
    BatchRecord& record = batch_.records.back();
    if (member_ == Member::guid) {
      record.guid = shape == Shape::string ? std::optional<std::string>(*text) : std::nullopt;
    } else if (member_ == Member::hex) {
      record.hexIsString = shape == Shape::string;
      record.body = record.hexIsString && text->size() <= maxHexBytes ? decodeHex(*text) : std::nullopt;
    }
    member_ = Member::other;
  }

  // The container whose start value() just saw opens: the records array and record objects are
  // told apart here, where the depth they open at is known.
  bool enter() {
    ++depth_;
    if (pendingRecords_) {
      pendingRecords_ = false;
      recordsDepth_ = depth_;
    }
    if (pendingRecord_) {
      pendingRecord_ = false;
      inRecord_ = true;
    }
    // Deeper documents are unreadable, as for json::read.
    return depth_ <= json::kMaxDepth;
  }

  bool leave() {
    if (depth_ == kRecordLevel && inRecord_) inRecord_ = false;
    if (depth_ == recordsDepth_ && inRecords_) inRecords_ = false;
    --depth_;
    return true;
  }

  BatchRecords& batch_;
  std::size_t depth_ = 0;
  bool topIsObject_ = false;
  bool recordsNext_ = false;     // the next value is the top-level "records"
  bool pendingRecords_ = false;  // the array about to open is "records"
  bool inRecords_ = false;
  std::size_t recordsDepth_ = kRecordsLevel;
  bool pendingRecord_ = false;   // the object about to open is a kept record
  bool inRecord_ = false;
  Member member_ = Member::other;
};

}  // namespace

BatchRecords readBatchRecords(std::string_view text) {
  BatchRecords batch;
  RecordsSax sax(batch);
  if (!json::Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false))
    batch = BatchRecords{};
  return batch;
}

}  // namespace corvio::msgtext
