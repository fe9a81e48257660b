// msgtext-helper (AppleMessageText): turns a batch of archived message bodies into plain text.
#include <exception>

#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_io.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/process.h"
#include "platform/process_limits.h"
#include "platform/standard_io.h"

namespace {

using namespace corvio;

void run() {
  // Standard input is read in bounded chunks into the one buffer this holds, as the batch is read.
  msgtext::BatchInput input(platform::readStandardInputSome);
  msgtext::writeReply(msgtext::answerBatch(input));
}

}  // namespace

int main() {
  // Before any input is read: message text must never reach a core file.
  platform::protectProcess();
  platform::limitProcess({msgtext::cpuSoftSeconds, msgtext::cpuHardSeconds, msgtext::dataSegmentBytes,
                          msgtext::wallClockSeconds});
  // Memory freed after one body is kept for the next instead of being returned to the system and
  // faulted in again: page faults were most of the time of a batch of large archives.
  platform::keepFreedMemory(msgtext::dataSegmentBytes);
  platform::mapHeapTop();
  try {
    run();
  } catch (const std::exception&) {
    // Only exhaustion of the process's own memory, or a reply that cannot be serialised, gets here;
    // it ends without a reply, as when a process limit is reached.
  }
  platform::cancelAlarm();
  return 0;
}
