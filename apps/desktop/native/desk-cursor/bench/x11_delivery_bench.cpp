// The library's cost per posted event on the X11 desktop, from authorize to the confirmed
// delivery, against bare XTest posting with the same confirmation (the event's raw event coming
// back from the XTest device). Motion events on both sides; the pause between the library's
// events is not measured. The bare events are posted at the library's own pace (the same idle
// time before each), because an X server and a client woken from idle answer several times
// slower than in a tight loop; the tight loop is printed too. Run through
// scripts/bench/desk-cursor-x11, which starts a private X server and sets CORVIO_DESKTOP=x11
// before the desktop is chosen (when the library loads).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "desk-cursor/corvio_desk_cursor.h"
#include "platform/desktop_host_loop.h"

namespace {

constexpr int kOperations = 3;
constexpr int kPathPoints = 128;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- bare XTest posting, confirmed by its raw event ---

std::vector<double> bareMotions(int count, double idleSeconds) {
  Display* display = XOpenDisplay(nullptr);
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
  XIQueryVersion(display, &major, &minor);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  std::vector<double> costs;
  for (int i = 0; i < count; ++i) {
    if (idleSeconds > 0) usleep(static_cast<useconds_t>(idleSeconds * 1e6));
    double start = seconds();
    XTestFakeMotionEvent(display, -1, 200 + i % 400, 200 + i % 300, CurrentTime);
    XFlush(display);
    for (bool seen = false; !seen;) {
      if (XPending(display) == 0) {
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, 100);
        continue;
      }
      XEvent e;
      XNextEvent(display, &e);
      if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode && XGetEventData(display, &e.xcookie)) {
        seen = static_cast<XIRawEvent*>(e.xcookie.data)->evtype == XI_RawMotion;
        XFreeEventData(display, &e.xcookie);
      }
    }
    costs.push_back(seconds() - start);
  }
  XCloseDisplay(display);
  return costs;
}

// --- the library, driven as a host's loop drives it ---

int permitIndex = -1;
bool reported = false;

extern "C" int32_t notePermit(const char* text, void*) {
  const char* index = std::strstr(text, "\"index\":");
  permitIndex = index ? std::atoi(index + 8) : -1;
  return 1;
}
extern "C" int32_t consent(void*) { return 1; }
extern "C" void noteReport(const char* text, void*) {
  reported = true;
  if (!std::strstr(text, "\"ok\":true")) std::fprintf(stderr, "operation failed: %.300s\n", text);
}

void pump() {
  int due = static_cast<int>(std::min<int64_t>(corvio_desktop_next_due_ms(), 50));
  pollfd readable{corvio_desktop_connection_fd(), POLLIN, 0};
  poll(&readable, 1, due < 0 ? 50 : due);
  corvio_desktop_turn();
}

long delivered() {
  char state[1024];
  if (corvio_desk_cursor_state("bench", state, sizeof state) != 1) return -1;
  const char* field = std::strstr(state, "\"deliveredEvents\":");
  return field ? std::atol(field + 18) : -1;
}

Window hostWindow(Display* display) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 800, 600, 0, 0, 0);
  unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapRaised(display, window);
  XSync(display, False);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  return window;
}

std::string dragRequest(void* handle) {
  char geometry[4096];
  if (corvio_desk_cursor_inspect(handle, geometry, sizeof geometry) != 1) return {};
  std::string path;
  for (int i = 0; i < kPathPoints; ++i) {
    path += (i ? "," : "") + std::string("{\"x\":") + std::to_string(150 + i * 5) + ",\"y\":" + std::to_string(150 + i * 3) + "}";
  }
  return std::string(R"({"id":"bench","tag":"1","viewport":{"x":100,"y":100,"width":800,"height":600},"expected":)") + geometry +
         R"(,"action":{"type":"drag","path":[)" + path + "]}}";
}

// Every motion of one drag: authorize, then drive the loop until the library counts it delivered.
// The idle times from one delivery to the next authorize are kept for the bare side's pace.
bool libraryDrag(void* handle, std::vector<double>& costs, std::vector<double>& idles) {
  std::string request = dragRequest(handle);
  permitIndex = -1;
  reported = false;
  if (request.empty() || corvio_desk_cursor_begin(handle, request.c_str(), nullptr, notePermit, consent, noteReport) != 1) return false;
  const int events = kPathPoints + 2;
  double deliveredAt = 0;
  while (!reported) {
    while (permitIndex < 0 && !reported) pump();
    if (reported) break;
    const int index = permitIndex;
    permitIndex = -1;
    const long before = delivered();
    double start = seconds();
    if (deliveredAt > 0) idles.push_back(start - deliveredAt);
    corvio_desktop_new_turn();
    if (corvio_desk_cursor_authorize("bench", index, 1) != 1) break;
    while (delivered() == before && !reported) pump();
    deliveredAt = seconds();
    double cost = deliveredAt - start;
    // Motions only (the move and the drags), as on the bare side.
    if (index == 0 || (index >= 2 && index < events - 1)) costs.push_back(cost);
  }
  corvio_desk_cursor_end("bench");
  return true;
}

struct Summary {
  double median = 0;
  double mean = 0;
};

Summary summarise(std::vector<double> costs) {
  std::sort(costs.begin(), costs.end());
  Summary s;
  if (costs.empty()) return s;
  s.median = costs[costs.size() / 2];
  s.mean = std::accumulate(costs.begin(), costs.end(), 0.0) / static_cast<double>(costs.size());
  return s;
}

}  // namespace

int main() {
  if (corvio_desktop_host_driven() != 1) {
    std::fprintf(stderr, "the X11 desktop is not in use: run through scripts/bench/desk-cursor-x11\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  Window window = hostWindow(display);
  void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
  std::vector<double> costs, idles;
  for (int i = 0; i < kOperations; ++i) {
    if (!libraryDrag(handle, costs, idles)) {
      char diagnostic[16384];
      corvio_desk_cursor_diagnose(diagnostic, sizeof diagnostic);
      std::fprintf(stderr, "begin refused: %s\n", diagnostic);
      return 1;
    }
  }
  Summary library = summarise(costs);
  const double idle = summarise(idles).median;
  const int motions = static_cast<int>(costs.size());
  Summary paced = summarise(bareMotions(motions, idle));
  Summary tight = summarise(bareMotions(motions, 0));
  std::printf("motion events: %d on each side; library idle before each: median %.1f ms\n", motions, idle * 1e3);
  std::printf("library authorize -> delivered: median %.1f us, mean %.1f us\n", library.median * 1e6, library.mean * 1e6);
  std::printf("bare XTest + raw confirmation at the library's pace: median %.1f us, mean %.1f us\n", paced.median * 1e6, paced.mean * 1e6);
  std::printf("bare XTest + raw confirmation in a tight loop: median %.1f us, mean %.1f us\n", tight.median * 1e6, tight.mean * 1e6);
  std::printf("ratio library/bare at the same pace: median %.2f, mean %.2f (goal: at most 3)\n", library.median / paced.median,
              library.mean / paced.mean);
  std::printf("ratio library/bare tight loop: median %.2f, mean %.2f\n", library.median / tight.median, library.mean / tight.mean);
  corvio_desk_cursor_dispose();
  XCloseDisplay(display);
  return 0;
}
