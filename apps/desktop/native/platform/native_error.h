#pragma once
// An error raised by a platform service (store, reader, writer), carried with its domain and
// numeric code as the platform reports them.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvio::platform {

class NativeError : public std::runtime_error {
public:
  NativeError(std::string domain, std::int64_t code, const std::string& detail = {})
      : std::runtime_error(detail.empty() ? domain : detail), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const noexcept { return domain_; }
  std::int64_t code() const noexcept { return code_; }

private:
  std::string domain_;
  std::int64_t code_;
};

}  // namespace corvio::platform
