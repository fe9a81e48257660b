#pragma once
// The X11 desktop: a live server behind the desktop model (see ../sim/live_server.h). Windows,
// focus and screens are read from the server; input is posted through the XTest device of our
// master pointer and keyboard, and counts as delivered once its XInput 2 raw events come back
// from that device. Raw events from any other source device are human input.
#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/linux/sim/live_server.h"
#include "platform/linux/x11/key_layout.h"

namespace corvio::platform::x11 {

// One raw event our device must send back: its XInput 2 type and detail (button or keycode).
struct RawExpectation {
  int type = 0;
  int detail = 0;
  friend bool operator==(const RawExpectation&, const RawExpectation&) = default;
};

// A posted event and the raw events still to come back before it counts as delivered. Releases
// made when a private state is let go carry no event. A posted event is followed by a request for
// the input focus, so that its confirmation brings the server's state as it was right after it.
struct InFlight {
  std::uint64_t postedAt = 0;
  std::optional<InputEvent> event;
  std::deque<RawExpectation> raw;
  std::optional<unsigned int> focusRequest;  // the sequence number of that request
};

class Server final : public sim::LiveServer {
public:
  // Connects to the display of $DISPLAY; nothing when it is unreachable or lacks XTest, XInput
  // 2.2 or our XTest devices.
  static Server* connect();

  void refresh() override;
  void newTurn() override { staleFacts(); }
  void beforeWork() override;
  // An event told of a change: the next check reads the server again, focus included.
  void staleFacts() {
    fresh_ = false;
    syncedFocus_.reset();
  }
  ViewPtr viewForHandle(const void* handle) override;
  void post(const InputEvent& event) override;
  void releaseState(std::int32_t state) override;
  std::optional<NativePoint> pointer() override;
  std::uint64_t now() override;

  int connectionFd() override { return ConnectionNumber(display_); }
  // Handles every event the server has sent so far, without waiting.
  void readEvents() override;
  bool eventsWaiting() override { return XEventsQueued(display_, QueuedAlready) > 0; }
  bool listening() const { return listening_; }
  // The display this server was reached on, for other connections of the process to the same one.
  const char* displayName() const { return DisplayString(display_); }

private:
  explicit Server(::Display* display) : display_(display), root_(DefaultRootWindow(display)) {}
  bool findDevices();
  bool selectRawEvents();

  // mirror.cpp
  void watchTopLevels();
  bool onStructureEvent(const XEvent& event);
  void readDisplays();
  void readTopLevel(::Window window);
  void buildWindows();
  void readFocus(::Window focus);
  std::optional<std::int32_t> windowPid(::Window window);
  WindowPtr hostWindow(::Window window);
  NativeRect globalRect(int x, int y, int width, int height) const;

  // posting.cpp
  void motion(NativePoint location, std::deque<RawExpectation>& raw);
  void button(int number, bool press, std::deque<RawExpectation>& raw);
  void key(int keycode, bool press, std::deque<RawExpectation>& raw);
  void typeText(const InputEvent& event, std::deque<RawExpectation>& raw);
  void pressKeyEvent(const InputEvent& event, std::deque<RawExpectation>& raw);
  void scroll(const InputEvent& event, std::deque<RawExpectation>& raw);

  // raw_events.cpp
  void onRawEvent(int type, int sourceDevice, int detail);
  void confirmed(InFlight& flight);
  void forget(const InFlight& flight);
  void humanEvent(int type, int detail);

  ::Display* display_;
  ::Window root_;
  int xiOpcode_ = 0;
  bool randr_ = false;
  bool listening_ = false;
  int ourPointer_ = 0;   // the XTest slave devices we post through
  int ourKeyboard_ = 0;
  // Whether the model holds the server's facts for this turn of main-thread work. They are read
  // at its first check and kept for its later ones until an event tells of a change.
  bool fresh_ = false;
  // The input focus a confirmed delivery brought (X11 announces no focus changes to us): with it,
  // the facts after a delivery are read without another round trip.
  std::optional<::Window> syncedFocus_;
  // The root's children, bottom to top, as the server's structure events have told them; a
  // window is read again (attributes and owner) when it is new or its owner property changed.
  struct TopLevel {
    int x = 0, y = 0, width = 0, height = 0, border = 0;
    bool viewable = false;
    bool inputOnly = false;
    bool stale = true;
    std::optional<std::int32_t> pid;
  };
  std::vector<::Window> stack_;
  std::map<::Window, TopLevel> topLevels_;
  bool screensStale_ = true;
  int randrEvent_ = 0;
  NativePoint primaryOrigin_;  // the primary screen's corner in root coordinates
  std::map<::Window, WindowPtr> hosts_;  // this process's top-level windows met as handles
  std::deque<InFlight> inFlight_;
  // What each private state holds down on the server, and the text key a text event left down.
  std::map<std::int32_t, HeldInput> held_;
  KeyLayout layout_;
};

// The X11 desktop when the substitute's setting chose it and it could serve; else nothing.
Server* chosenServer();

// Errors of a connection of ours fail only their request instead of ending the process, as Xlib's
// default handler would; other connections keep the handler they had. Main thread.
void quietErrors(::Display* display);

}  // namespace corvio::platform::x11
