// geo-helper: one place, route, location or weather tool per run.
#include "apple-apps/GeoHelper/entry.h"

int main() {
  corvio::protocol::serve(corvio::geo::kRules, corvio::geo::tools());
  return 0;
}
