// The substitute's setting that asks for the X11 desktop: CORVIO_DESKTOP=x11 (read only here).
#include <cstdlib>
#include <string_view>

#include "platform/linux/sim/sim_state.h"
#include "platform/linux/x11/x11_server.h"

namespace corvio::platform {
namespace {
x11::Server* chosen = nullptr;
}

x11::Server* x11::chosenServer() { return chosen; }

sim::LiveServer* sim::chooseLiveServer() {
  const char* asked = std::getenv("CORVIO_DESKTOP");
  if (!asked || std::string_view(asked) != "x11") return nullptr;
  auto* server = x11::Server::connect();
  if (!server) return nullptr;
  chosen = server;
  // What X11 grants: posting needs XTest (the connection has it, or there is no server), and
  // listening needs the raw events of every device.
  desktop().accessibility = true;
  desktop().listening = server->listening();
  return server;
}

}  // namespace corvio::platform
