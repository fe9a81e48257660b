#pragma once
// music-helper: one music request per run, answered on standard output.

namespace corvio::music {

struct MusicHelper {
  // Reads the request, answers it and returns the exit status, which is 0 whatever the outcome.
  static int main();
};

}  // namespace corvio::music
