# Location library: permission and one coarse location through a small C host
platform="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
{
  # Permission not yet decided (the simulated user will grant it), both usage descriptions, one
  # fix in central Berlin and the city it falls in.
  "$platform" permission location status 0
  "$platform" permission location answer grant
  "$platform" info NSLocationUsageDescription "Corvio shows your city to the assistant."
  "$platform" info NSLocationWhenInUseUsageDescription "Corvio shows your city to the assistant."
  "$platform" geo-place '{"kind":"city","name":"Berlin","city":"Berlin","region":"Berlin","country":"Germany","country_code":"DE","timezone":"Europe/Berlin","latitude":52.52,"longitude":13.405}'
  "$platform" geo-location '{"services":"on","delivery":"deliver","fixes":[{"latitude":52.5208,"longitude":13.4094,"accuracy":65,"age_seconds":3,"simulated":false}]}'
} >/dev/null
echo "\$ location-demo"
"$CORVIO_BUILD/apps/desktop/native/location/location-demo"
