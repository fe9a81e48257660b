/*
 * Picks one directory for the platform's stored files, creates it with any missing parents and
 * returns its path. The environment is read again on each call, so a changed variable counts from
 * the next call on.
 */
#include "platform/platform_root.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_error.h"

namespace corvio::platform {
namespace {

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// An empty variable counts as unset. The override is used exactly as given, while the other
// choices get a subdirectory: HOME=/home/a yields /home/a/.local/share/corvio/platform.
std::filesystem::path chooseRoot() {
  if (const char* root = std::getenv("CORVIO_PLATFORM_ROOT"); root && *root) return root;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "corvio" / "platform";
  return homeDirectory() / ".local" / "share" / "corvio" / "platform";
}

}  // namespace

std::filesystem::path platformRoot() {
  std::filesystem::path root = chooseRoot();
  std::error_code error;
  std::filesystem::create_directories(root, error);
  // A directory that already exists sets no error here.
  if (error) throw NativeError("NSPOSIXErrorDomain", error.value(), "platform root is not usable");
  ::chmod(root.c_str(), 0700);
  return root;
}

}  // namespace corvio::platform
