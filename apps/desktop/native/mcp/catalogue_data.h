#pragma once
// The bytes of tools.json, generated into the build by embed_catalogue.cmake.
#include <cstddef>

namespace corvio::mcp {

extern const char kCatalogueJson[];
extern const std::size_t kCatalogueJsonSize;

}  // namespace corvio::mcp
