// geo-helper: one place, route, location or weather tool per run.
#include "apple-apps/GeoHelper/entry.h"
#include "platform/privacy.h"

int main() {
  // The request's permission, entitlement and information-key reads share one connection.
  corvio::platform::privacy::ReadSession privacyReads;
  corvio::protocol::serve(corvio::geo::kRules, corvio::geo::tools());
  return 0;
}
