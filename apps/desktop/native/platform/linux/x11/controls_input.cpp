// What the pointer and keyboard do to the control windows. A click is a press and a release of
// the first button inside the same control; a press that is released outside does nothing. A
// control that holds the input focus is activated by space or return, once per key press. The
// activation reaches the view's action or binding on the main thread, inside the host loop's turn.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/linux/sim_controls_state.h"
#include "platform/linux/x11/controls_windows.h"

namespace corvio::platform::x11 {
namespace {

bool inside(const ControlWindow& control, int x, int y) {
  return x >= 0 && y >= 0 && x < control.width && y < control.height;
}

bool activatingKey(KeySym keysym) { return keysym == XK_space || keysym == XK_Return || keysym == XK_KP_Enter; }

}  // namespace

void ControlWindows::readEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    onEvent(event);
  }
}

void ControlWindows::onEvent(const XEvent& event) {
  ::Window window = event.xany.window;
  if (hosts_.contains(window)) {
    // The host resized, moved, lost or took the focus: the desktop reads it again before showing.
    hostsChanged_ = true;
    if (event.type == DestroyNotify) hosts_.erase(window);
    return;
  }
  ControlWindow* control = byWindow(window);
  if (!control) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) control->look.clear();
      break;
    case EnterNotify:
    case LeaveNotify:
      control->hovered = event.type == EnterNotify;
      break;
    case MotionNotify:
      control->hovered = inside(*control, event.xmotion.x, event.xmotion.y);
      break;
    case ButtonPress:
    case ButtonRelease:
      onButton(*control, event.xbutton);
      break;
    case FocusIn:
    case FocusOut:
      // The pointer's and the inferiors' focus events say nothing about this window's own focus.
      if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) onFocus(*control, event.type == FocusIn);
      break;
    case KeyPress:
    case KeyRelease:
      onKey(*control, event.xkey);
      break;
    default:
      break;
  }
}

void ControlWindows::onButton(ControlWindow& control, const XButtonEvent& event) {
  if (event.button != Button1) return;
  if (event.type == ButtonPress) {
    control.tracking = true;
    control.hovered = true;
    return;
  }
  // The release comes here wherever the pointer is: the press grabbed the pointer for this window.
  if (!control.tracking) return;
  control.tracking = false;
  control.hovered = inside(control, event.x, event.y);
  if (control.hovered) activate(control);
}

// Keys are selected only while the control holds the focus: a key typed into the host while the
// pointer rests over a control must reach the host, not the control.
void ControlWindows::onFocus(ControlWindow& control, bool in) {
  control.focused = in;
  control.heldKey = 0;
  XSelectInput(display_, control.xid, ExposureMask | kControlPointerMask | (in ? KeyPressMask | KeyReleaseMask : 0));
  if (in) {
    Bool supported = False;
    // A held key then repeats its press without releases, so it activates once.
    XkbSetDetectableAutoRepeat(display_, True, &supported);
  }
}

void ControlWindows::onKey(ControlWindow& control, const XKeyEvent& event) {
  KeySym keysym = XLookupKeysym(const_cast<XKeyEvent*>(&event), 0);
  if (!control.focused || !activatingKey(keysym)) return;
  const int keycode = static_cast<int>(event.keycode);
  if (event.type == KeyRelease) {
    if (control.heldKey == keycode) control.heldKey = 0;
    return;
  }
  if (control.heldKey == keycode) return;
  control.heldKey = keycode;
  activate(control);
}

// Nothing for a view that has left its window: its removal came first.
void ControlWindows::activate(ControlWindow& control) {
  ViewPtr view = control.view.lock();
  if (!view || !control.mapped || !windowOf(view)) return;
  sim::activateControl(view);
}

}  // namespace corvio::platform::x11
