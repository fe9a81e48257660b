#pragma once
// Keys of the X11 desktop: the native key codes as X keysyms, characters as keysyms, and the
// keyboard layout, which lends spare keycodes to keysyms it lacks for as long as we type.
#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace corvio::platform::x11 {

// What a private state holds down on the server.
struct HeldInput {
  std::multiset<int> keycodes;
  std::multiset<int> buttons;
  std::map<std::int64_t, int> keyOf;  // native key code -> the keycode pressed for it
  std::optional<int> textKey;  // the last character of a text event, released by its key-up
};

// The keysym of a native key code; nothing for codes without one.
std::optional<KeySym> keysymForKeyCode(std::int64_t code);
// The keysym that types a Unicode code point; nothing for control characters other than
// newline and tab.
std::optional<KeySym> keysymForCodePoint(char32_t codePoint);

struct Stroke {
  int keycode = 0;
  bool shifted = false;
};

class KeyLayout {
public:
  // Reads the layout from the server (once per event that types, so that it is current).
  void read(::Display* display);
  // The key that types keysym now: one of the layout's, at its first or shifted level, or a spare
  // keycode bound to it for the moment. Nothing when no keycode can be had.
  std::optional<Stroke> strokeFor(::Display* display, KeySym keysym, const std::set<int>& busy);
  int shiftKeycode() const { return shift_; }
  // Puts every keycode we bound back as the layout had it.
  void restore(::Display* display);

private:
  KeySym at(int keycode, int level) const;
  bool empty(int keycode) const;

  int min_ = 0;
  int max_ = -1;
  int perKeycode_ = 0;
  std::vector<KeySym> map_;
  int shift_ = 0;
  std::deque<std::pair<int, KeySym>> bound_;  // keycodes lent out, oldest first
};

}  // namespace corvio::platform::x11
