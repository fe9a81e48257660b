// The floor for whole-process benchmarks: reads standard input to its end and writes a fixed
// reply, the least any helper must do.
// With "--durable FILE" it is the floor of a durable write: it also appends what it read to FILE
// and flushes it (one fdatasync) before it replies, the least a write must do to be on disk when
// its reply says so.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

bool writeAll(int fd, const char* bytes, ssize_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, static_cast<size_t>(size));
    if (written <= 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int durable = -1;
  if (argc == 3 && std::strcmp(argv[1], "--durable") == 0) {
    durable = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (durable < 0) return 2;
  } else if (argc != 1) {
    return 2;
  }
  char buffer[65536];
  ssize_t got;
  while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    if (durable >= 0 && !writeAll(durable, buffer, got)) return 1;
  }
  if (durable >= 0 && fdatasync(durable) != 0) return 1;
  static const char reply[] = "{\"output\":{}}\n";
  return writeAll(STDOUT_FILENO, reply, sizeof reply - 1) ? 0 : 1;
}
