// pim-helper: one calendar, reminders or contacts operation per run.
#include "apple-apps/PimHelper/pim_router.h"
#include "platform/privacy.h"

int main() {
  // The request's permission, entitlement and information-key reads share one connection.
  corvio::platform::privacy::ReadSession privacyReads;
  corvio::protocol::serve(corvio::pim::kRules, corvio::pim::tools());
  return 0;
}
