# cmake -DINPUT=tools.json -DOUTPUT=catalogue_data.cpp -P embed_catalogue.cmake
# Writes the catalogue as a byte array: a string literal of its size is longer than ISO C++ asks
# compilers to support, which -Wpedantic reports.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from tools.json by embed_catalogue.cmake; do not edit.\n"
  "#include \"mcp/catalogue_data.h\"\n\nnamespace corvio::mcp {\n\n"
  "const char kCatalogueJson[] = {\n${bytes}};\n"
  "const std::size_t kCatalogueJsonSize = ${size};\n\n}  // namespace corvio::mcp\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
