# geo-helper: places, routes, current location and weather in a seeded world
platform="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
gazetteer="$(dirname "${BASH_SOURCE[0]}")/../../apps/desktop/native/apple-apps/GeoHelper/node_modules/city-timezones/data/cityMap.json"
{
  # The world: the gazetteer of world cities, two places in Berlin, a route between them, a
  # location fix, and two days of weather; the platform grants location and weather.
  "$platform" geo-cities "$gazetteer"
  "$platform" geo-place '{"kind":"poi","name":"Café Einstein","street":"Unter den Linden","street_number":"42","city":"Berlin","postal_code":"10117","country":"Germany","country_code":"DE","timezone":"Europe/Berlin","latitude":52.5171,"longitude":13.3887,"phone":"+49 30 2043632","url":"https://cafe-einstein.example/","category":"MKPOICategoryCafe"}'
  "$platform" geo-place '{"kind":"address","name":"Alexanderplatz 1","street":"Alexanderplatz","street_number":"1","city":"Berlin","postal_code":"10178","country":"Germany","country_code":"DE","timezone":"Europe/Berlin","latitude":52.5219,"longitude":13.4132}'
  "$platform" geo-route '{"from":"Café Einstein","to":"Alexanderplatz 1","transport_type":"walking","name":"Unter den Linden","distance_meters":1900,"expected_travel_seconds":1500,"advisory_notices":[],"steps":[{"instructions":"Walk east on Unter den Linden","distance_meters":1200},{"instructions":"Continue on Karl-Liebknecht-Straße","distance_meters":700,"notice":"Construction on the bridge"}]}'
  "$platform" permission location status 3
  "$platform" info NSLocationWhenInUseUsageDescription "Corvio uses your location to find places near you."
  "$platform" entitlement com.apple.developer.weatherkit true
  "$platform" geo-location '{"services":"on","delivery":"deliver","fixes":[{"latitude":52.5208,"longitude":13.4094,"accuracy":25,"age_seconds":3,"simulated":false}]}'
  today=$(date +%F) tomorrow=$(date -d tomorrow +%F)
  "$platform" geo-weather "{\"latitude\":52.52181866,\"longitude\":13.40154862,\"kind\":\"daily\",\"day\":\"$today\",\"timezone\":\"Europe/Berlin\",\"record\":{\"condition\":\"partlyCloudy\",\"highTemperature\":7.5,\"lowTemperature\":1.0,\"precipitationChance\":0.2}}"
  "$platform" geo-weather "{\"latitude\":52.52181866,\"longitude\":13.40154862,\"kind\":\"daily\",\"day\":\"$tomorrow\",\"timezone\":\"Europe/Berlin\",\"record\":{\"condition\":\"rain\",\"highTemperature\":5.0,\"lowTemperature\":2.5,\"precipitationChance\":0.8}}"
} >/dev/null
ask geo-helper '{"tool":"status","arguments":{}}'
ask geo-helper '{"tool":"location_search","arguments":{"type":"nearby","query":"cafe","latitude":52.52,"longitude":13.40,"radius":2000}}'
ask geo-helper '{"tool":"location_search","arguments":{"type":"autocomplete","query":"Mün","limit":3}}'
ask geo-helper '{"tool":"location_geocode","arguments":{"direction":"address_to_coords","address":"Lyon","region":"fr"}}'
ask geo-helper '{"tool":"location_route","arguments":{"straight_line_only":true,"lat1":48.8566,"lng1":2.3522,"lat2":40.7128,"lng2":-74.0060,"unit":"miles"}}'
ask geo-helper '{"tool":"location_route","arguments":{"origin":"Café Einstein","destination":"Alexanderplatz 1","transport_type":"walking"}}'
ask geo-helper '{"tool":"location_current","arguments":{}}'
ask geo-helper "{\"tool\":\"weather_get\",\"arguments\":{\"start_date\":\"$today\",\"end_date\":\"$tomorrow\"}}"
