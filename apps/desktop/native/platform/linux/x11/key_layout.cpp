// Native key codes, characters and the keyboard layout of the X11 desktop.
#include "platform/linux/x11/key_layout.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace corvio::platform::x11 {
namespace {

// The layout-independent native key codes (the ANSI positions, modifiers, editing, function and
// keypad keys) as the keysyms they stand for. Command is the Super key, option the Alt key.
struct CodeKeysym {
  // The codes name key positions, but what is matched later is the keysym: code 0 becomes XK_a and
  // is typed with whichever keycode yields that in the current layout.
  std::int64_t code;
  KeySym keysym;
};
constexpr std::array<CodeKeysym, 101> kKeyCodes{{
    {0, XK_a},          {1, XK_s},           {2, XK_d},           {3, XK_f},          {4, XK_h},
    {5, XK_g},          {6, XK_z},           {7, XK_x},           {8, XK_c},          {9, XK_v},
    {11, XK_b},         {12, XK_q},          {13, XK_w},          {14, XK_e},         {15, XK_r},
    {16, XK_y},         {17, XK_t},          {18, XK_1},          {19, XK_2},         {20, XK_3},
    {21, XK_4},         {22, XK_6},          {23, XK_5},          {24, XK_equal},     {25, XK_9},
    {26, XK_7},         {27, XK_minus},      {28, XK_8},          {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},         {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},        {35, XK_p},
    {36, XK_Return},    {37, XK_l},          {38, XK_j},          {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash},  {43, XK_comma},      {44, XK_slash},     {45, XK_n},
    {46, XK_m},         {47, XK_period},     {48, XK_Tab},        {49, XK_space},     {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape},     {54, XK_Super_R},    {55, XK_Super_L},   {56, XK_Shift_L},
    {57, XK_Caps_Lock}, {58, XK_Alt_L},      {59, XK_Control_L},  {60, XK_Shift_R},   {61, XK_Alt_R},
    {62, XK_Control_R}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},   {71, XK_Num_Lock},
    {75, XK_KP_Divide}, {76, XK_KP_Enter},   {78, XK_KP_Subtract}, {81, XK_KP_Equal}, {82, XK_KP_0},
    {83, XK_KP_1},      {84, XK_KP_2},       {85, XK_KP_3},       {86, XK_KP_4},      {87, XK_KP_5},
    {88, XK_KP_6},      {89, XK_KP_7},       {91, XK_KP_8},       {92, XK_KP_9},      {96, XK_F5},
    {97, XK_F6},        {98, XK_F7},         {99, XK_F3},         {100, XK_F8},       {101, XK_F9},
    {103, XK_F11},      {109, XK_F10},       {111, XK_F12},       {114, XK_Insert},   {115, XK_Home},
    {116, XK_Prior},    {117, XK_Delete},    {118, XK_F4},        {119, XK_End},      {120, XK_F2},
    {121, XK_Next},     {122, XK_F1},        {123, XK_Left},      {124, XK_Right},    {125, XK_Down},
    {126, XK_Up},
}};

}  // namespace

// A linear scan, so the table's order does not matter. A code missing from it, such as 52, gives
// nothing, and pressKeyEvent then presses no key for it.
std::optional<KeySym> keysymForKeyCode(std::int64_t code) {
  for (const auto& entry : kKeyCodes) {
    if (entry.code == code) return entry.keysym;
  }
  return std::nullopt;
}

std::optional<KeySym> keysymForCodePoint(char32_t codePoint) {
  // Newline, carriage return and tab must be picked out before the range check below, which
  // refuses every code point under 0x20.
  if (codePoint == U'\n' || codePoint == U'\r') return XK_Return;
  if (codePoint == U'\t') return XK_Tab;
  if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || codePoint > 0x10ffff) return std::nullopt;
  // codePoints passes an unpaired surrogate through as it is; refusing it here makes typeText drop
  // the whole text.
  if (codePoint >= 0xd800 && codePoint <= 0xdfff) return std::nullopt;
  // Latin-1 keysyms are their code points; every other character has its Unicode keysym.
  if (codePoint < 0x100) return static_cast<KeySym>(codePoint);
  // For example, U+20AC becomes 0x010020ac.
  return static_cast<KeySym>(0x01000000 | codePoint);
}

void KeyLayout::read(::Display* display) {
  XDisplayKeycodes(display, &min_, &max_);
  map_.clear();
  // With no levels, at() answers NoSymbol for every keycode, so a failed read never indexes the
  // emptied map.
  perKeycode_ = 0;
  if (max_ < min_) return;
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), max_ - min_ + 1, &per);
  if (syms && per > 0) {
    perKeycode_ = per;
    // One flat row of levels per keycode: with min_ 8 and 7 levels, keycode 10 at level 1 is at
    // index (10 - 8) * 7 + 1 = 15.
    map_.assign(syms, syms + static_cast<std::size_t>(per) * static_cast<std::size_t>(max_ - min_ + 1));
  }
  if (syms) XFree(syms);
  shift_ = 0;
  // When no key has the left shift at its first level, shift_ stays 0 and strokeFor skips the
  // shifted level altogether.
  for (int code = min_; code <= max_ && !shift_; ++code) {
    if (at(code, 0) == XK_Shift_L) shift_ = code;
  }
}

KeySym KeyLayout::at(int keycode, int level) const {
  if (keycode < min_ || keycode > max_ || level >= perKeycode_) return NoSymbol;
  return map_[static_cast<std::size_t>(keycode - min_) * static_cast<std::size_t>(perKeycode_) + static_cast<std::size_t>(level)];
}

bool KeyLayout::empty(int keycode) const {
  for (int level = 0; level < perKeycode_; ++level) {
    if (at(keycode, level) != NoSymbol) return false;
  }
  return true;
}

// Tries keycodes already lent, then the first level, then the shifted one, and only then changes
// the server's mapping. It searches the copy made by read(), so that must be current; busy matters
// only when a lent keycode is to be taken back.
std::optional<Stroke> KeyLayout::strokeFor(::Display* display, KeySym keysym, const std::set<int>& busy) {
  // A lent keycode counts only while the last read still shows our keysym on it, since another
  // client may have remapped it.
  for (const auto& [code, sym] : bound_) {
    if (sym == keysym && at(code, 0) == keysym) return Stroke{code, false};
  }
  for (int code = min_; code <= max_; ++code) {
    if (at(code, 0) == keysym) return Stroke{code, false};
  }
  // An XK_A sits at level 1 of the key whose first level is XK_a; the caller must hold
  // shiftKeycode() around such a stroke.
  for (int code = min_; code <= max_ && shift_; ++code) {
    if (at(code, 1) == keysym) return Stroke{code, true};
  }
  // A keycode with no keysym at all is free to lend; when none is left, the one lent longest ago
  // that is not down is taken back and lent again.
  int spare = 0;
  // Zero can mean "none found" because X keycodes start at 8.
  for (int code = min_; code <= max_ && !spare; ++code) {
    if (empty(code)) spare = code;
  }
  if (!spare) {
    // The deque runs oldest first, so the first match was lent longest ago. typeText adds each
    // stroke's keycode to busy, which keeps a later character from taking the key of an earlier
    // one.
    auto reusable = std::find_if(bound_.begin(), bound_.end(), [&](const auto& entry) { return !busy.contains(entry.first); });
    if (reusable == bound_.end()) return std::nullopt;
    spare = reusable->first;
    bound_.erase(reusable);
  }
  // The same keysym on both levels, so that a held shift does not change what it types.
  KeySym row[2] = {keysym, keysym};
  // This goes out on the same connection as the key presses that follow, so the server has the new
  // mapping before the key goes down.
  XChangeKeyboardMapping(display, spare, 2, row, 1);
  bound_.emplace_back(spare, keysym);
  // The copy is changed along with the server, so a repeated character finds this keycode and the
  // search for empty ones passes it by, without another read().
  for (int level = 0; level < perKeycode_; ++level) {
    map_[static_cast<std::size_t>(spare - min_) * static_cast<std::size_t>(perKeycode_) + static_cast<std::size_t>(level)] =
        level < 2 ? keysym : NoSymbol;
  }
  return Stroke{spare, false};
}

// Lent keycodes had no keysyms when first taken, so clearing them gives the layout back. The copy
// in map_ still shows the lent keysyms afterwards: read() must run again before the next
// strokeFor.
void KeyLayout::restore(::Display* display) {
  for (const auto& [code, sym] : bound_) {
    KeySym nothing = NoSymbol;
    XChangeKeyboardMapping(display, code, 1, &nothing, 1);
  }
  bound_.clear();
}

}  // namespace corvio::platform::x11
