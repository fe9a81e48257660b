// pim-helper: one calendar, reminders or contacts operation per run.
#include "apple-apps/PimHelper/pim_router.h"

int main() {
  corvio::protocol::serve(corvio::pim::kRules, corvio::pim::tools());
  return 0;
}
