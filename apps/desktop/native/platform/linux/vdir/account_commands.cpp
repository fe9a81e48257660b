/*
 * Turns the words of a command line into calls on the vdir account registry and prints the outcome
 * as JSON. run picks the action from the first word and hands the remaining words on, read either
 * by position or by flag. Nothing is kept here between calls: state lives in the registry, and its
 * errors pass through uncaught. listing can be called by itself and is also what a removal prints.
 */
#include "platform/linux/vdir/account_commands.h"

#include <algorithm>

#include "platform/linux/vdir/accounts.h"

namespace corvio::platform::admin::vdir_accounts {
namespace {

namespace vdir = platform::vdir;

// The first occurrence of a flag wins. A flag that is the very last word has no value and counts
// as absent; writing the bound as i + 1 also keeps an empty list from underflowing.
std::optional<std::string> option(const Words& words, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == flag) return words[i + 1];
  }
  return std::nullopt;
}

vdir::RootKind kindWord(const std::string& word) {
  if (word == "events") return vdir::RootKind::events;
  if (word == "tasks") return vdir::RootKind::tasks;
  if (word == "contacts") return vdir::RootKind::contacts;
  throw UsageError("expected events, tasks or contacts: " + word);
}

json::Value rootListing(const vdir::Account& account, vdir::RootKind kind) {
  const auto& root = account.root(kind);
  // Null means the account has no such root, while a root without collections gives an empty
  // array.
  if (!root) return nullptr;
  json::Value collections = json::Value::array();
  for (const auto& collection : vdir::collections(account, kind)) {
    collections.push_back({{"identifier", collection.identifier}, {"title", collection.title}, {"writable", collection.writable}});
  }
  return {{"folder", root->string()}, {"collections", collections}};
}

void addAccount(const Words& words) {
  const std::string& title = word(words, 1, "title");
  auto folder = [&](const char* flag) -> std::optional<std::filesystem::path> {
    auto value = option(words, flag);
    return value ? std::optional<std::filesystem::path>(*value) : std::nullopt;
  };
  const auto account = vdir::addAccount(title, folder("--events"), folder("--tasks"), folder("--contacts"));
  if (std::find(words.begin(), words.end(), "--default") != words.end()) {
    // The account must already be registered here, because setting a default looks it up again. A
    // kind without collections keeps its earlier default.
    for (const auto kind : {vdir::RootKind::events, vdir::RootKind::tasks, vdir::RootKind::contacts}) {
      const auto found = vdir::collections(account, kind);
      if (!found.empty()) vdir::setDefaultCollection(kind, found.front().identifier);
    }
  }
  print({{"identifier", account.identifier}, {"title", account.title}});
}

void setDefault(const Words& words) {
  const auto kind = kindWord(word(words, 1, "events, tasks or contacts"));
  const std::string& identifier = word(words, 2, "collection identifier or --unset");
  vdir::setDefaultCollection(kind, identifier == "--unset" ? std::nullopt : std::optional(identifier));
  // Read back from the registry, so the output shows what is stored; null after --unset.
  const auto now = vdir::defaultCollection(kind);
  print(now ? json::Value(*now) : json::Value());
}

}  // namespace

bool run(const Words& words) {
  const std::string& what = word(words, 0, "add, add-vdir, list, remove or default");
  if (what == "add-vdir") {
    addAccount(words);
  } else if (what == "remove") {
    vdir::removeAccount(word(words, 1, "account identifier"));
    print(listing());
  } else if (what == "default") {
    setDefault(words);
  } else {
    return false;
  }
  return true;
}

json::Value listing() {
  json::Value list = json::Value::array();
  for (const auto& account : vdir::accounts()) {
    list.push_back({{"identifier", account.identifier},
                    {"title", account.title},
                    {"kind", "vdir"},
                    {"events", rootListing(account, vdir::RootKind::events)},
                    {"tasks", rootListing(account, vdir::RootKind::tasks)},
                    {"contacts", rootListing(account, vdir::RootKind::contacts)}});
  }
  return list;
}

}  // namespace corvio::platform::admin::vdir_accounts
