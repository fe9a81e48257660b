// Any text is either refused or read as another program's item file: its series expands, its span
// is found, and a change of its title writes a file (their lines put back where they still mean
// the same) that reads back with that title.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/series.h"
#include "platform/linux/vdir/ical_document.h"
#include "platform/linux/vdir/ical_lines.h"
#include "platform/native_error.h"

using namespace corvio::platform;
using vdir::IcalDocument;

namespace {

// With the characters a text value escapes. Not built from the file's own title: libical drops a
// bare carriage return from any text it writes and trims spaces at a value's ends when it reads,
// so such a title could not read back whole.
const std::string kTitle = "Moved; to Tuesday, room 2\\3\nbring notes";

// The file as the store writes it after the change: their lines put back, then read again. A file
// that no longer reads is a fault.
IcalDocument writtenBack(std::string_view original, const IcalDocument& changed) {
  auto again = IcalDocument::parse(vdir::keepUnchangedLines(original, changed.text()));
  if (!again) std::abort();
  return std::move(*again);
}

void changeEvent(IcalDocument& document, calendar::series::ZoneClocks& clocks, std::string_view original) {
  auto series = document.eventSeries(clocks);
  if (!series) return;
  calendar::ZoneClock& clock = clocks.of(series->master);
  int seen = 0;
  try {
    calendar::series::occurrenceStarts(series->master, clock, std::numeric_limits<calendar::Instant>::max(),
                                       [&](calendar::Instant) { return ++seen < 64; });
    calendar::series::seriesExtent(series->master, clock);
  } catch (const NativeError&) {
    // a rule the expansion refuses: the store lists the first occurrence alone
  }
  calendar::Event changed = series->master;
  changed.title = kTitle;
  document.updateMaster(changed, {vdir::Field::title}, clocks);
  auto back = writtenBack(original, document).eventSeries(clocks);
  if (!back || back->master.title != changed.title) std::abort();
}

void changeTask(IcalDocument& document, std::string_view original) {
  auto reminder = document.reminder();
  if (!reminder) return;
  calendar::Reminder changed = *reminder;
  changed.title = kTitle;
  document.updateTask(changed, {vdir::Field::title});
  auto back = writtenBack(original, document).reminder();
  if (!back || back->title != changed.title) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = IcalDocument::parse(text);
  if (!document) return 0;
  calendar::series::ZoneClocks clocks;
  const vdir::ItemKind kind = document->kind();
  if (kind == vdir::ItemKind::event) changeEvent(*document, clocks, text);
  if (kind == vdir::ItemKind::task) changeTask(*document, text);
  return 0;
}
