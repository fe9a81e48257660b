// geo-helper: one place, route, location or weather tool per run.
#include "apple-apps/GeoHelper/entry.h"

int main() {
  corvio::geo::runEntry();
  return 0;
}
