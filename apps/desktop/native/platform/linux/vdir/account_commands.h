#pragma once
// corvio-platform's words for vdir accounts, part of its "source" command.
#include "platform/linux/admin/admin_command.h"

namespace corvio::platform::admin::vdir_accounts {

inline constexpr const char* kUsage =
    "source add-vdir <title> [--events <folder>] [--tasks <folder>] [--contacts <folder>] [--default]\n"
    "      register a user's vdir folders (khal, todoman, khard, vdirsyncer) as an account; prints its identifier.\n"
    "      Each folder holds one subfolder per calendar, task list or address book. --default makes its first\n"
    "      calendar, task list and address book the defaults for new items\n"
    "  source remove <account-id>   forget a vdir account (its folders are left alone)\n"
    "  source default events|tasks|contacts <collection-id>|--unset   the vdir collection for new items\n"
    "      (unset: the local store's default)";

// Runs the words when they are a vdir account command (add-vdir, remove, default); false otherwise.
bool run(const Words& words);
// The vdir accounts with their folders and the identifiers and titles of their collections.
json::Value listing();

}  // namespace corvio::platform::admin::vdir_accounts
