// The floor for whole-process benchmarks: reads standard input to its end and writes a fixed
// reply, the least any helper must do.
#include <unistd.h>

int main() {
  char buffer[65536];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  static const char reply[] = "{\"output\":{}}\n";
  return write(STDOUT_FILENO, reply, sizeof reply - 1) == sizeof reply - 1 ? 0 : 1;
}
