// Test-only Node-API addon: a host window of this process on the test's own X server, which
// records what it receives, plus what the tests do to it from outside (move, cover, take the
// focus away, a second input device playing the human). Never shipped.
#define NAPI_VERSION 8
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <node_api.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <uv.h>

// Limit of the record buffer between two calls of take. Once it is full, note drops further host
// events until take sets the count back to zero.
#define MAX_RECORDS 4096
#define MAX_COVERS 8

// One received event in a form that take can copy out. The type points at a string literal, so
// nothing is ever freed, and fields that do not apply to the event stay zero or empty. The longest
// text is four UTF-8 bytes and a terminator, which fits in eight.
typedef struct record {
  const char* type;
  int x, y, button;
  unsigned int state;
  unsigned long keysym;
  char text[8];
} record;

// Null until open_host connects and again after close_host. Only open_host, read_events and
// close_host test it; the other methods hand it straight to Xlib, so a successful open must come
// before them.
static Display* display;
static Window host;
// Used as a stack: cover pushes a window, uncover destroys from the top down until the count is
// zero.
static Window covers[MAX_COVERS];
static int cover_count;
static record records[MAX_RECORDS];
static int record_count;
// Static because libuv needs the handle's memory until an asynchronous uv_close has finished,
// which is after close_host has returned.
static uv_poll_t watch;
static bool watching;
static XDevice* human_pointer;
static XDevice* human_keyboard;
// Device id of the second master pointer, 0 when there is none. It is kept apart from the opened
// devices so that remove_human can still remove the master pair when add_human failed after
// creating it.
static int human_master;

// --- values ---

static napi_value undefined(napi_env env) {
  napi_value result;
  napi_get_undefined(env, &result);
  return result;
}

static napi_value number(napi_env env, double value) {
  napi_value result;
  napi_create_double(env, value, &result);
  return result;
}

// The call's one boolean argument; false when it is missing or not a boolean.
static bool flag(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  size_t argc = 1;
  bool value = false;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  // The call writes the real argument count back to argc, so a call with two arguments also yields
  // false.
  if (argc == 1) napi_get_value_bool(env, argv[0], &value);
  return value;
}

// Reads up to four numeric arguments into out. Each requested entry is set to 0 first, so a
// missing or non-numeric argument reads as 0 and callers need no check of their own.
static void numbers(napi_env env, napi_callback_info info, double* out, size_t want) {
  napi_value argv[4];
  size_t argc = 4;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  for (size_t i = 0; i < want && i < 4; ++i) {
    out[i] = 0;
    if (i < argc) napi_get_value_double(env, argv[i], &out[i]);
  }
}

static void set_number(napi_env env, napi_value object, const char* name, double value) {
  napi_set_named_property(env, object, name, number(env, value));
}

// --- what the window receives ---

// The character a keysym stands for, as UTF-8 (Latin-1 and Unicode keysyms, and Return).
static void keysym_text(unsigned long keysym, char* out) {
  unsigned long point = 0;
  if (keysym == XK_Return) point = '\n';
  else if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) point = keysym;
  else if ((keysym & 0xff000000UL) == 0x01000000UL) point = keysym & 0x00ffffffUL;
  // Builds the UTF-8 form by range. For example é (0xe9) takes the two-byte branch: 0xc0 | 3 =
  // 0xc3, then 0x80 | 0x29 = 0xa9. A keysym without a character, such as an arrow key, gives an
  // empty string.
  if (point == 0) out[0] = 0;
  else if (point < 0x80) out[0] = (char)point, out[1] = 0;
  else if (point < 0x800) out[0] = (char)(0xc0 | point >> 6), out[1] = (char)(0x80 | (point & 0x3f)), out[2] = 0;
  else if (point < 0x10000) {
    out[0] = (char)(0xe0 | point >> 12), out[1] = (char)(0x80 | ((point >> 6) & 0x3f)), out[2] = (char)(0x80 | (point & 0x3f)), out[3] = 0;
  } else {
    out[0] = (char)(0xf0 | point >> 18), out[1] = (char)(0x80 | ((point >> 12) & 0x3f));
    out[2] = (char)(0x80 | ((point >> 6) & 0x3f)), out[3] = (char)(0x80 | (point & 0x3f)), out[4] = 0;
  }
}

// Turns one X event into a record. The slot is filled in place but counts only when record_count
// is raised at the end, so an event type that returns early leaves its slot to be cleared and
// reused by the next one.
static void note(XEvent* event) {
  record* r;
  // Handled before the window test because a layout change is not addressed to the host window.
  // Without the refresh, XLookupString would go on translating with Xlib's cached old layout.
  if (event->type == MappingNotify) {
    XRefreshKeyboardMapping(&event->xmapping);
    return;
  }
  if (record_count == MAX_RECORDS || event->xany.window != host) return;
  r = &records[record_count];
  memset(r, 0, sizeof *r);
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      r->type = event->type == ButtonPress ? "press" : "release";
      r->x = event->xbutton.x, r->y = event->xbutton.y, r->button = (int)event->xbutton.button, r->state = event->xbutton.state;
      break;
    case MotionNotify:
      r->type = "motion";
      r->x = event->xmotion.x, r->y = event->xmotion.y, r->state = event->xmotion.state;
      break;
    case KeyPress:
    case KeyRelease: {
      KeySym keysym = NoSymbol;
      char ignored[16];
      // Translated at once, with the layout the server had when the key went down.
      XLookupString(&event->xkey, ignored, sizeof ignored, &keysym, NULL);
      r->type = event->type == KeyPress ? "key" : "keyup";
      r->keysym = keysym, r->state = event->xkey.state;
      keysym_text(keysym, r->text);
      break;
    }
    default:
      return;
  }
  record_count += 1;
}

// Empties Xlib's queue without blocking: XNextEvent would wait on an empty queue, so XPending is
// asked before each read. The display test makes this harmless after close_host.
static void read_events(void) {
  while (display && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    note(&event);
  }
}

static void on_readable(uv_poll_t* handle, int status, int events) {
  (void)handle, (void)status, (void)events;
  read_events();
}

// Hands over all records since the last call, oldest first, and empties the buffer. It reads
// events itself first, because an XSync may already have moved some from the socket into Xlib's
// queue, where the poll watcher would not wake for them.
static napi_value take(napi_env env, napi_callback_info info) {
  napi_value list;
  (void)info;
  read_events();
  napi_create_array_with_length(env, (size_t)record_count, &list);
  for (int i = 0; i < record_count; ++i) {
    napi_value object, type, text;
    napi_create_object(env, &object);
    napi_create_string_utf8(env, records[i].type, NAPI_AUTO_LENGTH, &type);
    napi_set_named_property(env, object, "type", type);
    set_number(env, object, "x", records[i].x);
    set_number(env, object, "y", records[i].y);
    set_number(env, object, "button", records[i].button);
    set_number(env, object, "state", records[i].state);
    set_number(env, object, "keysym", (double)records[i].keysym);
    napi_create_string_utf8(env, records[i].text, NAPI_AUTO_LENGTH, &text);
    napi_set_named_property(env, object, "text", text);
    napi_set_element(env, list, (uint32_t)i, object);
  }
  record_count = 0;
  return list;
}

// --- windows ---

static Window top_level(int x, int y, int width, int height, unsigned long pid, long mask) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  XSetWindowAttributes attributes;
  Window window;
  memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = mask;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  window = XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  // Xlib takes format 32 property data as an array of C longs, even where a long has 64 bits. That
  // is why pid is an unsigned long and its address can be passed directly.
  XChangeProperty(display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid, 1);
  XMapRaised(display, window);
  return window;
}

// Opens the connection and the host window at (100, 100, 800 x 600), focused; returns the
// window's identifier as the host's native handle (a buffer holding it).
static napi_value open_host(napi_env env, napi_callback_info info) {
  napi_value buffer;
  void* data;
  uv_loop_t* loop = NULL;
  uintptr_t handle;
  (void)info;
  if (!display) display = XOpenDisplay(NULL);
  if (!display) return undefined(env);
  host = top_level(100, 100, 800, 600, (unsigned long)getpid(),
                   KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
  // The server refuses focus for a window that is not viewable, so the map request is sent and
  // processed before the focus is asked for.
  XSync(display, False);
  XSetInputFocus(display, host, RevertToParent, CurrentTime);
  XSync(display, False);
  // Lets the event loop read X events as they arrive, so keys are translated close to the time
  // they were pressed. If the watcher cannot be set up, watching stays false and events are read
  // only when take is called.
  if (!watching && napi_get_uv_event_loop(env, &loop) == napi_ok &&
      uv_poll_init(loop, &watch, ConnectionNumber(display)) == 0) {
    uv_poll_start(&watch, UV_READABLE, on_readable);
    // An active poll handle would otherwise keep the process alive after the tests have ended.
    uv_unref((uv_handle_t*)&watch);
    watching = true;
  }
  handle = (uintptr_t)host;
  // The buffer holds the window id widened to pointer size, in the machine's own byte order: eight
  // bytes on a 64-bit build.
  napi_create_buffer(env, sizeof handle, &data, &buffer);
  memcpy(data, &handle, sizeof handle);
  return buffer;
}

static napi_value move_host(napi_env env, napi_callback_info info) {
  double a[2];
  numbers(env, info, a, 2);
  XMoveWindow(display, host, (int)a[0], (int)a[1]);
  // Waits until the server has processed the move, so the caller can rely on it after the return.
  // The False argument keeps queued events; True would discard input that take has yet to report.
  XSync(display, False);
  return undefined(env);
}

static napi_value resize_host(napi_env env, napi_callback_info info) {
  double a[2];
  numbers(env, info, a, 2);
  XResizeWindow(display, host, (unsigned)a[0], (unsigned)a[1]);
  XSync(display, False);
  return undefined(env);
}

// A window of another process (process 1 by its _NET_WM_PID) in front of everything.
static napi_value cover(napi_env env, napi_callback_info info) {
  double a[4];
  numbers(env, info, a, 4);
  // With MAX_COVERS windows already open, a further call adds nothing and still returns undefined.
  if (cover_count < MAX_COVERS) covers[cover_count++] = top_level((int)a[0], (int)a[1], (int)a[2], (int)a[3], 1, 0);
  XSync(display, False);
  return undefined(env);
}

static napi_value uncover(napi_env env, napi_callback_info info) {
  (void)info;
  while (cover_count > 0) XDestroyWindow(display, covers[--cover_count]);
  XSync(display, False);
  return undefined(env);
}

// True focuses the host, while false or no argument gives the focus to the root window, so that
// the host loses the keyboard without another window being needed.
static napi_value focus(napi_env env, napi_callback_info info) {
  XSetInputFocus(display, flag(env, info) ? host : DefaultRootWindow(display), RevertToParent, CurrentTime);
  XSync(display, False);
  return undefined(env);
}

// --- the keyboard layout and what is held down ---

static napi_value keyboard_mapping(napi_env env, napi_callback_info info) {
  int min = 0, max = 0, per = 0;
  KeySym* syms;
  napi_value list;
  (void)info;
  XDisplayKeycodes(display, &min, &max);
  syms = XGetKeyboardMapping(display, (KeyCode)min, max - min + 1, &per);
  napi_create_array(env, &list);
  for (int i = 0; syms && i < (max - min + 1) * per; ++i) napi_set_element(env, list, (uint32_t)i, number(env, (double)syms[i]));
  if (syms) XFree(syms);
  return list;
}

// Buttons down on the core pointer and keys down on the core keyboard.
static napi_value held_input(napi_env env, napi_callback_info info) {
  Window root_return, child;
  double root_x, root_y, x, y;
  XIButtonState buttons;
  XIModifierState modifiers;
  XIGroupState group;
  char keys[32];
  int held_buttons = 0, held_keys = 0;
  napi_value object;
  (void)info;
  // Device 2 is the server's first master pointer, the core one. A second master added by
  // add_human has its own button state, which is not counted here.
  if (XIQueryPointer(display, 2, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &x, &y, &buttons,
                     &modifiers, &group)) {
    for (int i = 0; i < buttons.mask_len * 8; ++i) held_buttons += XIMaskIsSet(buttons.mask, i) ? 1 : 0;
    XFree(buttons.mask);
  }
  XQueryKeymap(display, keys);
  // The keymap is a vector of 256 bits, one per keycode: keycode 38 is bit 6 of byte 4. The final
  // & 1 also drops the sign bits that shifting a negative char brings in.
  for (int i = 0; i < 256; ++i) held_keys += (keys[i / 8] >> (i % 8)) & 1;
  napi_create_object(env, &object);
  set_number(env, object, "buttons", held_buttons);
  set_number(env, object, "keys", held_keys);
  return object;
}

// --- a second person at the machine: a master device pair of its own ---

static int device_named(const char* name) {
  int count = 0, found = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (strcmp(devices[i].name, name) == 0) found = devices[i].deviceid;
  }
  XIFreeDeviceInfo(devices);
  return found;
}

// Creates a master pointer and keyboard with a cursor and focus of their own, then opens the XTEST
// devices the server attaches to them. Returns 1 when both are open, also if they were before the
// call, and 0 otherwise.
static napi_value add_human(napi_env env, napi_callback_info info) {
  XIAddMasterInfo add = {XIAddMaster, "human", True, True};
  int pointer, keyboard;
  (void)info;
  if (human_pointer) return number(env, 1);
  XIChangeHierarchy(display, (XIAnyHierarchyChangeInfo*)&add, 1);
  XSync(display, False);
  human_master = device_named("human pointer");
  // The server derives these names from the "human" given to XIAddMaster, so the strings must
  // change together. Fake input goes through the XTEST devices; the master pointer's id is needed
  // only for removal.
  pointer = device_named("human XTEST pointer");
  keyboard = device_named("human XTEST keyboard");
  if (!pointer || !keyboard) return number(env, 0);
  human_pointer = XOpenDevice(display, (XID)pointer);
  human_keyboard = XOpenDevice(display, (XID)keyboard);
  return number(env, human_pointer && human_keyboard ? 1 : 0);
}

static napi_value human_motion(napi_env env, napi_callback_info info) {
  double a[2];
  int axes[2];
  numbers(env, info, a, 2);
  axes[0] = (int)a[0], axes[1] = (int)a[1];
  // False means absolute, so the two axes starting at 0 are a position on the root window, not in
  // the host. CurrentTime is 0 and serves here as a delay of no milliseconds.
  if (human_pointer) XTestFakeDeviceMotionEvent(display, human_pointer, False, 0, axes, 2, CurrentTime);
  XSync(display, False);
  return undefined(env);
}

// Taps a key of the second keyboard. The argument is a keycode, not a keysym or a name as in
// tap_key. Before add_human it does nothing.
static napi_value human_key(napi_env env, napi_callback_info info) {
  double a[1];
  numbers(env, info, a, 1);
  if (human_keyboard) {
    XTestFakeDeviceKeyEvent(display, human_keyboard, (unsigned)a[0], True, NULL, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display, human_keyboard, (unsigned)a[0], False, NULL, 0, CurrentTime);
  }
  XSync(display, False);
  return undefined(env);
}

// Undoes add_human, also after a partial failure, and does nothing when no second person exists.
// Clearing human_pointer is what allows a later add_human to create a new pair.
static napi_value remove_human(napi_env env, napi_callback_info info) {
  XIRemoveMasterInfo remove = {XIRemoveMaster, 0, XIFloating, 0, 0};
  (void)info;
  if (human_pointer) XCloseDevice(display, human_pointer);
  if (human_keyboard) XCloseDevice(display, human_keyboard);
  human_pointer = human_keyboard = NULL;
  if (human_master) {
    // Removing the master pointer takes its paired keyboard with it. XIFloating leaves other
    // devices attached to the pair without a master, so the two return ids stay 0 and unused.
    remove.deviceid = human_master;
    XIChangeHierarchy(display, (XIAnyHierarchyChangeInfo*)&remove, 1);
    XSync(display, False);
  }
  human_master = 0;
  return undefined(env);
}

// --- what the host window shows, and a pointer and keyboard on the core devices ---

// The server's image of the host window with every child window over it, saved as a PNG at the
// path given; returns {width, height, pixels} with one 0x00RRGGBB word per pixel, row by row.
static napi_value screenshot(napi_env env, napi_callback_info info) {
  napi_value argv[1], result, buffer;
  size_t argc = 1, length = 0;
  char path[4096];
  XWindowAttributes attributes;
  XImage* image;
  cairo_surface_t* surface;
  uint32_t* words;
  void* data;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  // A path that does not fit is cut to 4095 bytes, so that length is refused too; otherwise the
  // image could be written under a shortened name.
  if (argc != 1 || napi_get_value_string_utf8(env, argv[0], path, sizeof path, &length) != napi_ok || length >= sizeof path - 1) {
    return undefined(env);
  }
  if (!XGetWindowAttributes(display, host, &attributes)) return undefined(env);
  // The server returns an image only while the host is viewable and lies within the screen.
  image = XGetImage(display, host, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (!image) return undefined(env);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
  words = (uint32_t*)cairo_image_surface_get_data(surface);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      // The shifts expect eight bits per channel with red on top: pixel 0x336699 splits into 0x33,
      // 0x66 and 0x99.
      uint32_t r = (uint32_t)((pixel & image->red_mask) >> 16), g = (uint32_t)((pixel & image->green_mask) >> 8);
      uint32_t b = (uint32_t)(pixel & image->blue_mask);
      // The stride is in bytes and cairo may pad rows, so the row offset comes from stride / 4 and
      // not from the width.
      words[y * cairo_image_surface_get_stride(surface) / 4 + x] = r << 16 | g << 8 | b;
    }
  }
  // Cairo must be told that its memory was written directly before it uses the surface again.
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, path);
  napi_create_object(env, &result);
  set_number(env, result, "width", image->width);
  set_number(env, result, "height", image->height);
  napi_create_buffer(env, (size_t)image->width * (size_t)image->height * 4, &data, &buffer);
  for (int y = 0; y < image->height; ++y) {
    // Copies row by row to leave out cairo's padding, so pixel (x, y) is word y * width + x of the
    // buffer. This has to happen before the surface is destroyed, since words points into it.
    memcpy((uint32_t*)data + (size_t)y * (size_t)image->width, words + y * cairo_image_surface_get_stride(surface) / 4,
           (size_t)image->width * 4);
  }
  napi_set_named_property(env, result, "pixels", buffer);
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return result;
}

// Moves the core pointer to a point of the host window's content.
static napi_value pointer_to(napi_env env, napi_callback_info info) {
  double a[2];
  int x, y;
  Window child;
  numbers(env, info, a, 2);
  // Asks the server where the host is now, so the result stays right after move_host. With the
  // host at (100, 100), the point (10, 20) becomes (110, 120) on the root.
  XTranslateCoordinates(display, host, DefaultRootWindow(display), (int)a[0], (int)a[1], &x, &y, &child);
  // Screen -1 means the one the pointer is already on.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  return undefined(env);
}

// Presses (true) or releases (false) the core pointer's first button where it is.
static napi_value button(napi_env env, napi_callback_info info) {
  // A press stays down until a second call with false, and held_input counts it in the meantime.
  XTestFakeButtonEvent(display, 1, flag(env, info), CurrentTime);
  XSync(display, False);
  return undefined(env);
}

// Presses and releases the key of a keysym given by name on the core keyboard.
static napi_value tap_key(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  size_t argc = 1, length = 0;
  char name[64];
  KeyCode code;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc != 1 || napi_get_value_string_utf8(env, argv[0], name, sizeof name, &length) != napi_ok) return undefined(env);
  // An unknown name becomes NoSymbol, and a keysym that no key carries gives keycode 0; in both
  // cases nothing is pressed. No modifier is added, so "A" taps the A key without Shift.
  code = XKeysymToKeycode(display, XStringToKeysym(name));
  if (code == 0) return undefined(env);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  return undefined(env);
}

// Gives the input focus to the child window of the host under a point; false when there is none.
static napi_value focus_child_at(napi_env env, napi_callback_info info) {
  double a[2];
  int x, y;
  Window child = None;
  napi_value result;
  numbers(env, info, a, 2);
  // Source and destination are both the host, so the translated point is of no interest: the call
  // is made for child, which the server sets to the mapped direct child containing the point, or
  // None.
  XTranslateCoordinates(display, host, host, (int)a[0], (int)a[1], &x, &y, &child);
  if (child != None) XSetInputFocus(display, child, RevertToParent, CurrentTime);
  XSync(display, False);
  napi_get_boolean(env, child != None, &result);
  return result;
}

// How many child windows the host window has, and how many of them are mapped.
static napi_value children(napi_env env, napi_callback_info info) {
  Window root_return, parent;
  Window* list = NULL;
  unsigned int count = 0;
  int mapped = 0;
  napi_value object;
  (void)info;
  if (!XQueryTree(display, host, &root_return, &parent, &list, &count)) count = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // IsViewable also requires every ancestor to be mapped, so with the host itself unmapped no
    // child is counted here.
    if (XGetWindowAttributes(display, list[i], &attributes) && attributes.map_state == IsViewable) mapped += 1;
  }
  if (list) XFree(list);
  napi_create_object(env, &object);
  set_number(env, object, "count", count);
  set_number(env, object, "mapped", mapped);
  return object;
}

static napi_value close_host(napi_env env, napi_callback_info info) {
  (void)info;
  // The watcher is closed before the display, because XCloseDisplay closes the socket that libuv
  // is polling.
  if (watching) uv_close((uv_handle_t*)&watch, NULL);
  watching = false;
  if (display) XCloseDisplay(display);
  display = NULL;
  return undefined(env);
}

// Exports each row of the table as a function under the quoted name, which is the one the tests
// call and often differs from the C name. The loop takes its length from the table, so a new
// method needs only a new row.
NAPI_MODULE_INIT() {
  static const struct {
    const char* name;
    napi_callback function;
  } methods[] = {
      {"open", open_host},   {"take", take},       {"move", move_host},         {"resize", resize_host},
      {"cover", cover},      {"uncover", uncover}, {"focus", focus},            {"keyboardMapping", keyboard_mapping},
      {"held", held_input},  {"addHuman", add_human}, {"humanMotion", human_motion}, {"humanKey", human_key},
      {"removeHuman", remove_human}, {"close", close_host}, {"screenshot", screenshot}, {"pointerTo", pointer_to},
      {"button", button}, {"tapKey", tap_key}, {"focusChildAt", focus_child_at}, {"children", children},
  };
  for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
    napi_value function;
    napi_create_function(env, methods[i].name, NAPI_AUTO_LENGTH, methods[i].function, NULL, &function);
    napi_set_named_property(env, exports, methods[i].name, function);
  }
  return exports;
}
