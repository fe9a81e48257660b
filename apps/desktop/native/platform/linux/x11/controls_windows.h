#pragma once
// The controls of the X11 desktop: every push button, focus ring and switch view in a host
// window's content view is shown as a child window of the host's X window, drawn with the
// controls' look (control_drawing.h) and fed by the pointer and keyboard. The views stay the
// truth: before the host's loop waits, and when a host asks (corvio_desktop_show), the windows are
// brought to what the views say (created, placed, restacked, redrawn, destroyed); clicks and keys
// on a window activate its view.
//
// The windows live on a connection of their own, which the host's loop watches beside the
// desktop's (host_companion.h); only this connection selects input on them.
#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/control_drawing.h"
#include "platform/linux/sim/host_companion.h"
#include "platform/window_system.h"

namespace corvio::platform::x11 {

// What a button's or switch's window is told of, besides its exposure (and keys while focused).
inline constexpr long kControlPointerMask =
    ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;

// One control view's window and what was last shown of it.
struct ControlWindow {
  ::Window xid = 0;
  ::Window host = 0;
  std::weak_ptr<View> view;
  drawing::Kind kind = drawing::Kind::other;
  Visual* visual = nullptr;
  // The view's frame in window-content coordinates, and the part of it the window covers.
  NativeRect frame;
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  // The view's own frame and its parent's height when last placed: a frame the library has not
  // touched since keeps its place from the content's top-left corner when the window resizes.
  NativeRect viewFrame;
  double parentHeight = 0;
  std::string look;  // what the drawing last showed; drawn again when it differs
  bool hovered = false;
  bool tracking = false;   // the pointer's button went down on this control and is still down
  bool focused = false;    // the control window holds the input focus
  int heldKey = 0;         // the activating key that is down, so a held key activates once
  // A switch's knob, 0 off to 1 on, moving to where the value puts it unless motion is reduced.
  double knob = -1;
  bool knobMoving = false;
};

class ControlWindows final : public sim::HostCompanion {
public:
  // Opens a connection to the display; nothing when it cannot be reached.
  static ControlWindows* open(const char* displayName);

  int connectionFd() override { return ConnectionNumber(display_); }
  void readEvents() override;
  bool eventsWaiting() override { return XEventsQueued(display_, QueuedAlready) > 0; }
  void show() override { present(); }

private:
  explicit ControlWindows(::Display* display) : display_(display) {}

  // controls_windows.cpp
  void present();
  void followHosts();
  std::vector<std::pair<ViewPtr, ::Window>> controlViews();
  ControlWindow& windowFor(const ViewPtr& view, ::Window host);
  void place(ControlWindow& control, const ViewPtr& view);
  void restack(const std::vector<std::pair<ViewPtr, ::Window>>& views);
  void destroy(ControlWindow& control);

  // controls_paint.cpp
  void paint(ControlWindow& control, const View& view);
  std::string lookOf(const ControlWindow& control, const View& view) const;
  void moveKnob(ControlWindow& control, const View& view);

  // controls_input.cpp
  void onEvent(const XEvent& event);
  void onButton(ControlWindow& control, const XButtonEvent& event);
  void onKey(ControlWindow& control, const XKeyEvent& event);
  void onFocus(ControlWindow& control, bool in);
  void activate(ControlWindow& control);
  ControlWindow* byWindow(::Window xid);

  ::Display* display_;
  std::map<const View*, ControlWindow> controls_;
  std::map<::Window, const View*> windows_;
  // Host windows whose resizes and focus changes this connection is told of.
  std::set<::Window> hosts_;
  bool hostsChanged_ = false;
  std::weak_ptr<Window> keyWindow_;
  std::vector<::Window> stacking_;
};

}  // namespace corvio::platform::x11
