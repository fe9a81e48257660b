// The X11 desktop's connection: the extensions it needs, the XTest devices we post through, the
// raw events we listen to, and errors kept from ending the process.
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/linux/sim/sim_state.h"
#include "platform/linux/x11/x11_server.h"

namespace corvio::platform::x11 {
namespace {
std::vector<::Display*> quietDisplays;
XErrorHandler previousHandler = nullptr;

// A request on one of our connections that fails (a window destroyed meanwhile, a forged handle)
// only makes that request fail; other connections of the process keep their own handling.
int onError(::Display* display, XErrorEvent* error) {
  if (std::find(quietDisplays.begin(), quietDisplays.end(), display) != quietDisplays.end()) return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
}  // namespace

void quietErrors(::Display* display) {
  static const bool installed = (previousHandler = XSetErrorHandler(onError), true);
  (void)installed;
  quietDisplays.push_back(display);
}

Server* Server::connect() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0, opcode = 0;
  int xiMajor = 2, xiMinor = 2;
  bool usable = XTestQueryExtension(display, &event, &error, &major, &minor) &&
                XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                XIQueryVersion(display, &xiMajor, &xiMinor) == Success && (xiMajor > 2 || xiMinor >= 2);
  if (!usable) {
    XCloseDisplay(display);
    return nullptr;
  }
  quietErrors(display);
  auto* server = new Server(display);  // lives as long as the process: callbacks may run at exit
  server->xiOpcode_ = opcode;
  int rrMajor = 0, rrMinor = 0;
  server->randr_ = XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &rrMajor, &rrMinor) &&
                   (rrMajor > 1 || rrMinor >= 5);
  if (!server->findDevices()) {
    std::erase(quietDisplays, display);
    XCloseDisplay(display);
    delete server;
    return nullptr;
  }
  server->listening_ = server->selectRawEvents();
  server->watchTopLevels();
  return server;
}

// The XTest slave devices of the master pair our client posts through: its client pointer when
// one is set, else the first master pointer, which the server then picks for us.
bool Server::findDevices() {
  int masterPointer = 0;
  if (!XIGetClientPointer(display_, None, &masterPointer)) masterPointer = 0;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
  const bool chosen = masterPointer != 0;
  for (int i = 0; i < count && !chosen; ++i) {
    bool first = devices[i].use == XIMasterPointer && (masterPointer == 0 || devices[i].deviceid < masterPointer);
    if (first) masterPointer = devices[i].deviceid;
  }
  int masterKeyboard = 0;
  for (int i = 0; i < count; ++i) {
    if (devices[i].deviceid == masterPointer) masterKeyboard = devices[i].attachment;
  }
  for (int i = 0; i < count; ++i) {
    const auto& device = devices[i];
    std::string_view name = device.name ? device.name : "";
    if (device.use == XISlavePointer && device.attachment == masterPointer && endsWith(name, "XTEST pointer")) ourPointer_ = device.deviceid;
    if (device.use == XISlaveKeyboard && device.attachment == masterKeyboard && endsWith(name, "XTEST keyboard")) ourKeyboard_ = device.deviceid;
  }
  if (devices) XIFreeDeviceInfo(devices);
  return ourPointer_ != 0 && ourKeyboard_ != 0;
}

// Raw events of every master device on the root window: they arrive whatever window has the
// pointer or the focus, and even during grabs.
bool Server::selectRawEvents() {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)];
  std::memset(bits, 0, sizeof bits);
  for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion}) XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  if (XISelectEvents(display_, root_, &mask, 1) != Success) return false;
  XSync(display_, False);
  return true;
}

std::uint64_t Server::now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(time.tv_nsec);
}

std::optional<NativePoint> Server::pointer() {
  ::Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) return std::nullopt;
  refresh();  // the primary screen's corner
  return NativePoint{rootX - primaryOrigin_.x, rootY - primaryOrigin_.y};
}

}  // namespace corvio::platform::x11
