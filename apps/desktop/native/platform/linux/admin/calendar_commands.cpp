// corvio-platform commands for the calendar store: sources, calendars, events with attendees and
// an organizer, defaults, injected faults, and a listing of everything stored.
#include <algorithm>
#include <optional>

#include "platform/dates.h"
#include "platform/linux/admin/admin_command.h"
#include "platform/linux/calendar_admin.h"
#include "platform/linux/vdir/account_commands.h"
#include "platform/linux/vdir/accounts.h"

namespace corvio::platform::admin {
namespace {

namespace calendar = platform::calendar;
namespace store = platform::calendar::admin;
namespace vdir = platform::vdir;

// The value after a --flag, when the flag is present.
std::optional<std::string> option(const Words& words, const std::string& flag) {
  // Stopping one word early keeps words[i + 1] in range, so a flag that is the last word counts as
  // absent. The first match wins: "--notes a --notes b" gives "a".
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == flag) return words[i + 1];
  }
  return std::nullopt;
}

// Collects each match where option stops at the first, so --attendee can be repeated. Values keep
// their command-line order, and the list is empty when the flag is missing.
std::vector<std::string> options(const Words& words, const std::string& flag) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == flag) values.push_back(words[i + 1]);
  }
  return values;
}

// For switches that take no value; unlike option, it also finds the name when it is the last word.
bool flag(const Words& words, const std::string& name) { return std::find(words.begin(), words.end(), name) != words.end(); }

calendar::Instant instantWord(const std::string& word) {
  const auto utc = dates::namedZone("UTC");
  // XXX makes the offset part of the text, so 2024-05-01T11:00:00+02:00 and 2024-05-01T09:00:00Z
  // name the same instant.
  const auto instant = dates::parse(word, "yyyy-MM-dd'T'HH:mm:ssXXX", *utc);
  if (!instant) throw UsageError("expected a timestamp such as 2024-05-01T09:00:00Z or 2024-05-01T11:00:00+02:00: " + word);
  return *instant;
}

calendar::CalendarType typeWord(const std::string& word) {
  if (word == "local") return calendar::CalendarType::local;
  if (word == "caldav") return calendar::CalendarType::calDAV;
  if (word == "exchange") return calendar::CalendarType::exchange;
  if (word == "subscription") return calendar::CalendarType::subscription;
  if (word == "birthday") return calendar::CalendarType::birthday;
  throw UsageError("type must be local, caldav, exchange, subscription or birthday: " + word);
}

calendar::Color colorWord(const std::string& word) {
  // The size is tested first so that word[0] exists and the two-character pieces at 1, 3 and 5 lie
  // inside the word.
  if (word.size() != 7 || word[0] != '#') throw UsageError("colour must be #RRGGBB: " + word);
  auto component = [&](std::size_t at) {
    const std::string hex = word.substr(at, 2);
    std::size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(hex, &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    // stoi stops quietly at the first bad character, so "1G" yields 1 with used at 1. Comparing
    // used with 2 catches that, and the handler above sends words stoi refuses through the same
    // error.
    if (used != 2) throw UsageError("colour must be #RRGGBB: " + word);
    return value / 255.0;
  };
  return {component(1), component(3), component(5), 1};
}

// name,url,status[,me]: a participant of an event (status 0 unknown ... 7 in process).
calendar::Participant participantWord(const std::string& word) {
  // Splits on commas and keeps empty pieces: "Ann,,2" gives three parts with an empty url, and
  // "Ann,u,2,me" gives four. There is no quoting, so a comma inside a name starts a new part and
  // shifts the rest.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = word.find(',', start);
    parts.push_back(word.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 3 || parts.size() > 4) throw UsageError("participant must be name,url,status[,me]: " + word);
  // A fourth part other than "me" is not an error; it just leaves the last member false.
  return {parts[0], parts[1], integerWord(parts[2], "participation status"), parts.size() == 4 && parts[3] == "me"};
}

calendar::Frequency frequencyWord(const std::string& word) {
  if (word == "daily") return calendar::Frequency::daily;
  if (word == "weekly") return calendar::Frequency::weekly;
  if (word == "monthly") return calendar::Frequency::monthly;
  if (word == "yearly") return calendar::Frequency::yearly;
  throw UsageError("repeat must be daily, weekly, monthly or yearly: " + word);
}

// "default" names the default calendar for that entity type.
std::string calendarIdentifier(const std::string& word, const char* defaultKey) {
  // Any other word is returned unchanged, without a check that such a calendar exists. For
  // "default" the identifier is read from the store's listing under defaultKey, and an absent or
  // non-string entry means that no default is set.
  if (word != "default") return word;
  const auto listing = store::listing();
  const json::Value* value = json::member(listing, defaultKey);
  if (value == nullptr || !value->is_string()) throw UsageError("there is no default calendar");
  return value->get<std::string>();
}

void runSource(const Words& words) {
  // The vdir account commands get the first look at the words; a true result means they handled
  // the command, and the store's own add and list are then skipped.
  if (vdir_accounts::run(words)) return;
  const std::string& what = words.front();
  if (what == "add") {
    const auto source = store::addSource(word(words, 1, "title"));
    print({{"identifier", source.identifier}, {"title", source.title}});
  } else if (what == "list") {
    json::Value list = json::Value::array();
    for (const auto& source : store::sources()) {
      list.push_back({{"identifier", source.identifier}, {"title", source.title}, {"kind", "local"}});
    }
    // Appended after the store's sources, so one array shows both sorts of account, local ones
    // first.
    for (auto& account : vdir_accounts::listing()) list.push_back(std::move(account));
    print(list);
  } else {
    throw UsageError("expected add, add-vdir, list, remove or default: " + what);
  }
}

void runCalendar(const Words& words) {
  const std::string& what = word(words, 0, "add or default");
  if (what == "default") {
    const std::string& kind = word(words, 1, "events or reminders");
    // Checked before anything is changed, because the code below treats whatever is not "events"
    // as reminders.
    if (kind != "events" && kind != "reminders") throw UsageError("expected events or reminders: " + kind);
    const std::string& identifier = word(words, 2, "calendar identifier or --unset");
    // One default per kind: a vdir calendar is kept with the accounts, a local one in the store,
    // and setting either replaces the other.
    const auto vdirKind = kind == "events" ? vdir::RootKind::events : vdir::RootKind::tasks;
    if (vdir::splitCollectionIdentifier(identifier)) {
      vdir::setDefaultCollection(vdirKind, identifier);
      print(identifier);
      return;
    }
    // Reached for a local identifier and for --unset alike, so the vdir default is dropped in both
    // cases. With --unset the store's default is then cleared too, which leaves this kind without
    // a default.
    vdir::setDefaultCollection(vdirKind, std::nullopt);
    store::setDefaultCalendar(kind == "events" ? calendar::EntityType::event : calendar::EntityType::reminder,
                              identifier == "--unset" ? std::nullopt : std::optional(identifier));
    // Printed from a fresh listing rather than from the argument, so the output shows what the
    // store now holds.
    print(store::listing()[kind == "events" ? "default_event_calendar" : "default_reminder_calendar"]);
    return;
  }
  if (what != "add") throw UsageError("expected add or default: " + what);
  // From here on, calendar on its own means this variable; in front of :: the name still finds the
  // namespace.
  calendar::Calendar calendar;
  std::string source = word(words, 1, "source identifier (or first)");
  // A shortcut for scripts that do not know an identifier: it takes the first entry of
  // store::sources() and fails if there is none.
  if (source == "first") {
    const auto sources = store::sources();
    if (sources.empty()) throw UsageError("there is no source");
    source = sources.front().identifier;
  }
  calendar.source.identifier = source;
  calendar.title = word(words, 2, "title");
  // Without --type or --color the members keep the values a new Calendar starts with. A bad word
  // throws here, before addCalendar, so nothing is stored.
  if (auto type = option(words, "--type")) calendar.type = typeWord(*type);
  if (auto color = option(words, "--color")) calendar.color = colorWord(*color);
  calendar.allowsContentModifications = !flag(words, "--read-only");
  calendar.allowsReminders = flag(words, "--reminders");
  // A calendar made here holds either events or reminders, not both; --reminders picks the second.
  calendar.allowsEvents = !calendar.allowsReminders;
  // The returned object replaces the local one because the identifier printed below comes from the
  // store.
  calendar = store::addCalendar(calendar);
  print({{"identifier", calendar.identifier}, {"title", calendar.title}});
}

void runEvent(const Words& words) {
  const std::string& what = word(words, 0, "add");
  if (what != "add") throw UsageError("expected add: " + what);
  calendar::Event event;
  // Words 1 to 4 are found by position, so they must come before the options, which are looked up
  // by name and may follow in any order.
  event.calendar.identifier = calendarIdentifier(word(words, 1, "calendar identifier (or default)"), "default_event_calendar");
  event.title = word(words, 2, "title");
  event.start = instantWord(word(words, 3, "start"));
  event.end = instantWord(word(words, 4, "end"));
  event.allDay = flag(words, "--all-day");
  // The zone name is passed on as typed. It does not affect start and end, whose offsets were
  // already part of their own words.
  if (auto zone = option(words, "--time-zone")) event.timeZone = *zone;
  if (auto location = option(words, "--location")) event.location = *location;
  if (auto notes = option(words, "--notes")) event.notes = *notes;
  if (auto url = option(words, "--url")) event.url = *url;
  // One Participant for each --attendee, in the order given; a malformed one stops the command
  // before the event is stored.
  for (const auto& attendee : options(words, "--attendee")) event.attendees.push_back(participantWord(attendee));
  if (auto organizer = option(words, "--organizer")) event.organizer = participantWord(*organizer);
  // --count is read only inside this block, so without --repeat it has no effect. "--repeat weekly
  // --count 4" gives one weekly rule ending after 4, and without --count the rule's end is left as
  // constructed.
  if (auto repeat = option(words, "--repeat")) {
    calendar::RecurrenceRule rule;
    rule.frequency = frequencyWord(*repeat);
    if (auto count = option(words, "--count")) rule.end = calendar::RecurrenceEnd{std::nullopt, integerWord(*count, "count")};
    event.recurrenceRules.push_back(rule);
  }
  // The second argument is true unless --no-event-id is given. The result is assigned back so that
  // the identifiers printed below are those of the stored event.
  event = store::addEvent(event, !flag(words, "--no-event-id"));
  // An event without an event identifier prints null for it, so the key is present either way.
  print({{"event_identifier", event.eventIdentifier ? json::Value(*event.eventIdentifier) : json::Value()},
         {"item_identifier", event.calendarItemIdentifier}});
}

void runFault(const Words& words) {
  const std::string& what = word(words, 0, "fault kind");
  if (what == "write") {
    const std::string& operation = word(words, 1, "operation");
    // The operation is checked before --unset is looked at, so a misspelled name is reported
    // instead of clearing nothing.
    if (!store::isWriteOperation(operation)) {
      throw UsageError("operation must be save_event, remove_event, save_reminder, remove_reminder, save_calendar or "
                       "remove_calendar: " + operation);
    }
    if (words.size() > 2 && words[2] == "--unset") {
      store::setWriteFault(operation, std::nullopt);
    } else {
      // Both words are read before setWriteFault is called, so a missing domain or a bad code
      // leaves the faults as they were.
      store::setWriteFault(operation, NativeError(word(words, 2, "domain"), integerWord(word(words, 3, "code"), "code")));
    }
  } else if (what == "read-back") {
    const std::string& field = word(words, 1, "field");
    const std::string& value = word(words, 2, "JSON value");
    // Starts as the raw text, which stays in place if parsing throws: 5 becomes the number 5,
    // while hello remains the string "hello". To get the string 5, the word itself must contain
    // JSON quotes.
    json::Value parsed(value);
    try {
      parsed = json::readAnyTopLevel(value);
    } catch (const NativeError&) {
      // A bare word is a string value.
    }
    store::setReadBackFault(std::pair<std::string, json::Value>{field, parsed});
  } else if (what == "read-back-missing") {
    // This fault and the two after it are plain switches that can only be turned on here; clear is
    // the command that turns them off.
    store::setReadBackMissingFault(true);
  } else if (what == "remove-ignored") {
    store::setRemoveIgnoredFault(true);
  } else if (what == "reminders-fetch") {
    store::setRemindersFetchFault(true);
  } else if (what == "clear") {
    store::clearFaults();
  } else {
    throw UsageError("expected write, read-back, read-back-missing, remove-ignored, reminders-fetch or clear: " + what);
  }
  // Shared by the branches above, so each successful change, clear included, reports the fault
  // state that results.
  print(store::listing()["faults"]);
}

// A large store for benchmarks (see fillEvents).
void runFill(const Words& words) {
  const std::int64_t count = integerWord(word(words, 0, "count"), "count");
  // Both ends are allowed. The check runs before fillEvents, so a mistyped count fails at once
  // instead of starting a huge fill.
  if (count < 1 || count > 10'000'000) throw UsageError("count must be 1 to 10000000");
  store::fillEvents(count);
}

void runList(const Words&) { print(store::listing()); }

// Command::usage is only a view, so the joined text needs an owner that lives as long as the
// table. It must stay above kSource: objects in one file are constructed in order of definition,
// and the view is taken when kSource is built.
const std::string kSourceUsage = std::string("source add <title>   a local account of the calendar store\n"
                                             "  source list   every account: local ones and vdir ones with their folders\n  ") +
                                 vdir_accounts::kUsage;
// The inner braces build the Command and the outer ones the Registration, whose constructor adds
// it to the table. The object is not used again afterwards.
const Registration kSource{{"source", kSourceUsage, &runSource}};
const Registration kCalendar{
    {"calendar",
     "calendar add <source-id|first> <title> [--type local|caldav|exchange|subscription|birthday] [--read-only]\n"
     "      [--color #RRGGBB] [--reminders]   a calendar (or, with --reminders, a reminder list)\n"
     "  calendar default events|reminders <calendar-id|--unset>   the default for new items",
     &runCalendar}};
const Registration kEvent{
    {"event",
     "event add <calendar-id|default> <title> <start> <end> [--all-day] [--time-zone <zone>] [--location <text>]\n"
     "      [--notes <text>] [--url <url>] [--attendee name,url,status[,me]]... [--organizer name,url,status[,me]]\n"
     "      [--repeat daily|weekly|monthly|yearly [--count <n>]] [--no-event-id]   store an event as given\n"
     "      (timestamps such as 2024-05-01T09:00:00Z; read-only calendars accepted)",
     &runEvent}};
const Registration kFault{
    {"calendar-fault",
     "calendar-fault write <operation> <domain> <code> | write <operation> --unset   saves or removals fail\n"
     "  calendar-fault read-back <field> <json value>   the read-back sees a changed field\n"
     "  calendar-fault read-back-missing   the read-back finds no events\n"
     "  calendar-fault remove-ignored   removals report success and remove nothing\n"
     "  calendar-fault reminders-fetch   reminders fetches deliver nothing\n"
     "  calendar-fault clear",
     &runFault}};
const Registration kFill{{"calendar-fill", "calendar-fill <count>   many events, one every eight hours from 2010 (benchmarks)", &runFill}};
const Registration kList{{"calendar-list", "calendar-list   everything the calendar store holds", &runList}};

}  // namespace
}  // namespace corvio::platform::admin
