#pragma once
// Map search: free-text search for map items, and the type-ahead completer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geo_types.h"

namespace corvio::platform {

// Result type flags, as the platform numbers them.
inline constexpr unsigned kResultTypeAddress = 1;
inline constexpr unsigned kResultTypePointOfInterest = 2;

struct MapItem {
  Placemark placemark;
  std::optional<std::string> name;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> url;  // absolute
  std::optional<std::string> pointOfInterestCategory;
  std::optional<std::string> timeZone;
};

struct LocalSearchRequest {
  std::string naturalLanguageQuery;
  std::optional<Region> region;
  unsigned resultTypes = kResultTypeAddress | kResultTypePointOfInterest;
};

class LocalSearch {
public:
  explicit LocalSearch(LocalSearchRequest request) : request_(std::move(request)) {}
  // Answers once, later, on the main loop.
  void start(std::function<void(Outcome<std::vector<MapItem>>)> handler);

private:
  LocalSearchRequest request_;
};

struct SearchCompletion {
  std::string title;
  std::string subtitle;
};

class SearchCompleterDelegate {
public:
  virtual ~SearchCompleterDelegate() = default;
  virtual void completerDidUpdateResults(const std::vector<SearchCompletion>& results) = 0;
  virtual void completerDidFail(const NativeError& error) = 0;
};

// Setting the query fragment starts a completion; the delegate may hear from the completer more
// than once (the platform refines its results), later, on the main loop.
class SearchCompleter {
public:
  SearchCompleter();
  ~SearchCompleter();
  SearchCompleter(const SearchCompleter&) = delete;
  SearchCompleter& operator=(const SearchCompleter&) = delete;
  void setDelegate(SearchCompleterDelegate* delegate) { delegate_ = delegate; }
  void setResultTypes(unsigned types) { resultTypes_ = types; }
  void setRegion(Region region) { region_ = region; }
  void setQueryFragment(const std::string& fragment);

private:
  SearchCompleterDelegate* delegate_ = nullptr;
  unsigned resultTypes_ = kResultTypeAddress | kResultTypePointOfInterest;
  std::optional<Region> region_;
  std::shared_ptr<bool> alive_;  // callbacks queued for a completer that is gone are dropped
};

}  // namespace corvio::platform
