// pim-helper: one calendar, reminders or contacts operation per run.
#include "apple-apps/PimHelper/pim_router.h"
#include "apple-apps/protocol/helper_protocol.h"

int main() {
  corvio::protocol::serve(corvio::pim::route);
  return 0;
}
