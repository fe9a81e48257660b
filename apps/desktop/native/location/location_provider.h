#pragma once
// The provider behind the C interface: permission status and prompt, the authorization handler,
// application-state watching, and one coarse location request at a time. Main thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location/location_services.h"
#include "location/records.h"
#include "location/reply.h"
#include "platform/app_notifications.h"

namespace corvio::location {

class LocationRequest;

class LocationProvider : public platform::LocationManagerDelegate, public std::enable_shared_from_this<LocationProvider> {
public:
  static std::shared_ptr<LocationProvider> create();
  ~LocationProvider() override;

  LocationStatus status() const;
  void requestPermission(Reply reply);
  void requestCoarseLocation(Reply reply);
  void setAuthorizationHandler(Reply handler);
  // Answer at once, through the caller's Reply, so that a caller that fails later can tell.
  void cancel(Reply& reply);
  void dispose(Reply& reply);

  void finishPermission();
  void authorizationChanged();
  void didChangeAuthorization() override { authorizationChanged(); }

  bool disposed() const { return disposed_; }
  bool owns(const LocationRequest* request) const { return request_.get() == request; }
  void forget(const LocationRequest* request);

private:
  LocationProvider() = default;
  void watchApplication();
  void stopWatching();
  void finishRequest(UnavailableReason reason);

  Manager statusManager_;
  Reply permissionReply_;
  bool permissionPending_ = false;  // a pending request may carry a NULL callback
  Timer permissionTimer_;
  Reply authorizationReply_;
  std::optional<std::string> lastAuthorizationJSON_;
  std::vector<platform::NotificationToken> observers_;
  std::shared_ptr<LocationRequest> request_;
  bool disposed_ = false;
};

class LocationRequest : public platform::LocationManagerDelegate, public std::enable_shared_from_this<LocationRequest> {
public:
  LocationRequest(std::weak_ptr<LocationProvider> owner, Reply reply);
  ~LocationRequest() override;

  Manager& manager() { return manager_; }
  // Starts the fix deadline and asks for one fix.
  void start();
  void setDeadline(double seconds, UnavailableReason reason);
  void finish(UnavailableReason reason);
  void finish(const std::string& text);

  void didUpdateLocations(const std::vector<platform::LocationFix>& fixes) override;
  void didFail(const platform::NativeError& error) override;
  void didChangeAuthorization() override;

private:
  // The owner, when every request callback may act; nothing otherwise.
  std::shared_ptr<LocationProvider> guardedOwner() const;
  void geocoded(const platform::Outcome<std::vector<platform::Placemark>>& outcome);

  std::weak_ptr<LocationProvider> owner_;
  Manager manager_;
  Reply reply_;
  Timer timer_;
  std::unique_ptr<ReverseGeocoding> geocoder_;
  bool finished_ = false;
  bool geocoding_ = false;
  std::chrono::system_clock::time_point fixTime_;
  double fixAccuracy_ = 0;
};

}  // namespace corvio::location
