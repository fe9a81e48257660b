#pragma once
// The index of vdir calendar files, in the platform root (vdir-index.sqlite): per item file its
// identity (inode, size, time), UID, kind, and the span its series covers. A connection brings it
// up to date when it opens, parsing only files that changed, so a window listing opens only the
// files that can fall in the window. Writes never trust the index: they read the file itself.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/series.h"
#include "platform/linux/vdir/accounts.h"
#include "platform/linux/vdir/ical_document.h"
#include "platform/linux/vdir/item_files.h"

namespace corvio::platform::sqlite {
class Database;
class Statement;
}

namespace corvio::platform::vdir {

class CalendarIndex {
public:
  CalendarIndex();
  ~CalendarIndex();

  // Brings the collection's entries in line with its folder. A folder whose identity and time
  // are unchanged since a look that found it settled (kFolderSettleNanoseconds) had no file added,
  // removed or renamed in it (the way every vdir program writes) and is not listed again; in a
  // changed folder every file's identity, size and time are compared with the index.
  void refresh(const Collection& collection);
  // Item files of the collection of that kind, by name; for events only those whose series may
  // meet [start, end).
  std::vector<std::string> eventFilesMeeting(const std::string& collection, calendar::Instant start, calendar::Instant end);
  std::vector<std::string> files(const std::string& collection, ItemKind kind);
  // How many files of the collection carry the UID.
  int filesWithUid(const std::string& collection, const std::string& uid);
  // The stat the index holds for the file.
  std::optional<FileStat> indexed(const std::string& collection, const std::string& name);

  // Records what a file holds now (after a write of ours, or a file found changed on reading).
  void record(const std::string& collection, const std::string& name, const FileStat& stat, const IcalDocument* document);
  void forget(const std::string& collection, const std::string& name);
  void forgetCollection(const std::string& collection);

private:
  void indexFile(const Collection& collection, const std::string& name, const FileStat& stat);
  std::unique_ptr<sqlite::Database> db_;
  // Asked once for every file a listing reads: prepared once (a month's listing reads about a
  // hundred files, and preparing it was a fifth of such a listing's work). Ends before db_.
  std::unique_ptr<sqlite::Statement> indexedQuery_;
  calendar::series::ZoneClocks clocks_;
};

}  // namespace corvio::platform::vdir
