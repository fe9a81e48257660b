// "reminder_list_create", "reminder_list_update", "reminder_list_delete", and list colours.
#include <algorithm>
#include <array>
#include <string_view>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/readback.h"
#include "apple-apps/PimHelper/reminder_tool.h"
#include "apple-apps/PimHelper/selected_calendar.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

// Channels are bytes from 0 to 255; fromBytes scales them to the store's fractions.
struct NamedColor {
  std::string_view name;
  int red, green, blue;
};

// One fixed sRGB value per system colour name; "grey" is a second name for gray.
constexpr std::array<NamedColor, 14> kSystemColors{{
    {"red", 255, 59, 48},     {"orange", 255, 149, 0},  {"yellow", 255, 204, 0}, {"green", 52, 199, 89},
    {"mint", 0, 199, 190},    {"teal", 48, 176, 199},   {"cyan", 50, 173, 230},  {"blue", 0, 122, 255},
    {"indigo", 88, 86, 214},  {"purple", 175, 82, 222}, {"pink", 255, 45, 85},   {"brown", 162, 132, 94},
    {"gray", 142, 142, 147},  {"grey", 142, 142, 147},
}};

// The names are ASCII, so ASCII lower-casing finds every spelling that Unicode lower-casing would.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "#RRGGBB" with ASCII hexadecimal digits of either case.
bool isHexColor(std::string_view text) {
  auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

// Expects two characters already checked by isHexColor; anything else gives a meaningless number.
// Digits sort before letters in ASCII, and setting bit 0x20 folds upper case to lower, so "3B"
// gives 3 * 16 + 11 = 59.
int hexByte(std::string_view pair) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  return nibble(pair[0]) * 16 + nibble(pair[1]);
}

// Dividing by 255.0 keeps the fraction that integer division would drop; the last component is a
// fixed full alpha.
calendar::Color fromBytes(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0, 1}; }

// An empty list is deleted without further questions; one with reminders, completed ones included,
// needs confirm=true and a reason that is not blank.
json::Value deleteList(calendar::CalendarStore& store, const json::Value& arguments, const calendar::Calendar& list) {
  // A failed fetch rejects instead of returning an empty vector, so an unreadable list cannot slip
  // past the confirmation below as if it were empty.
  const auto reminders = fetchedReminders(store, std::vector<calendar::Calendar>{list});
  if (!reminders.empty()) {
    const json::Value* confirm = json::member(arguments, "confirm");
    const auto reason = json::stringMember(arguments, "reason");
    // The value must be the JSON boolean true; the string "true" or the number 1 does not confirm.
    const bool confirmed = confirm != nullptr && confirm->is_boolean() && confirm->get<bool>();
    if (!confirmed || !reason || dates::isBlank(*reason)) {
      protocol::reject("apple_apps_confirmation_required", "Deleting a nonempty list requires confirm=true and a reason.");
    }
  }
  const std::string identifier = list.identifier;
  // The refusals above come before the dispatch mark, so they leave the list untouched. A failure
  // after it may follow a removal that has already happened.
  protocol::markDispatched();
  store.removeCalendar(list);
  // The lookup goes through a newly opened store, so it does not rely on the state of the
  // connection that made the removal.
  if (calendar::openCalendarStore()->calendar(identifier)) {
    protocol::reject("apple_apps_verification_failed", "The deleted list is still present.");
  }
  // The reason only gates the deletion; it is neither stored nor echoed.
  return result({{"deleted", true}, {"list_id", identifier}, {"reminder_count", static_cast<std::int64_t>(reminders.size())}}, true);
}

// Builds the list in memory, in the same account source as the default reminders list;
// reminderListTool saves it later. A missing account is reported before the title is looked at.
calendar::Calendar newList(calendar::CalendarStore& store, const json::Value& arguments) {
  const auto defaultList = store.defaultCalendarForNewReminders();
  if (!defaultList || defaultList->source.identifier.empty()) {
    protocol::reject("apple_apps_account_required", "Configure a default Reminders account before creating a list.");
  }
  calendar::Calendar list = store.newCalendar(calendar::EntityType::reminder, defaultList->source);
  list.title = required(arguments, "title");
  return list;
}

}  // namespace

// Names are tried first, in lower case, then the hexadecimal form. "#FF3B30" splits at offsets 1,
// 3 and 5 into 255, 59 and 48, the same colour as "Red".
calendar::Color color(const std::string& text) {
  const std::string lower = lowerAscii(text);
  for (const auto& named : kSystemColors) {
    if (named.name == lower) return fromBytes(named.red, named.green, named.blue);
  }
  if (isHexColor(text)) {
    const std::string_view hex(text);
    return fromBytes(hexByte(hex.substr(1, 2)), hexByte(hex.substr(3, 2)), hexByte(hex.substr(5, 2)));
  }
  protocol::reject("invalid_arguments", "Use #RRGGBB or a supported system color name.");
}

// The tool name is checked before a list is built or looked up. Update and delete then share one
// lookup that demands a writable list, and create and update share the colour step and the save.
json::Value reminderListTool(calendar::CalendarStore& store, const json::Value& arguments, const std::string& tool) {
  const bool create = tool == "reminder_list_create";
  if (!create && tool != "reminder_list_update" && tool != "reminder_list_delete") {
    protocol::reject("apple_apps_unsupported", "Unknown reminder-list operation.");
  }
  calendar::Calendar list = create ? newList(store, arguments)
                                   : selectedCalendar(store, required(arguments, "list_id"), calendar::EntityType::reminder, true);
  if (tool == "reminder_list_delete") return deleteList(store, arguments, list);
  // An update without "title" keeps the old one; a title that is present but blank is refused
  // rather than ignored.
  if (!create && json::member(arguments, "title") != nullptr) list.title = required(arguments, "title");
  if (auto text = json::stringMember(arguments, "color")) list.color = color(*text);
  protocol::markDispatched();
  store.saveCalendar(list);
  return verifiedListSave(list);
}

}  // namespace corvio::pim
