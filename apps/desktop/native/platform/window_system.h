#pragma once
// The window system: displays, windows in front-to-back order, and view hierarchies.
//
// Spaces: a window's frame and a screen's frame are in the window system's bottom-left space (the
// origin at the bottom-left corner of the primary display, y growing upward). Display bounds and
// window-list bounds are in global display space (origin top-left of the primary display, y
// growing downward). A view's frame is in its superview's coordinate system, which runs downward
// when the superview is flipped; a content view's frame is in window coordinates (bottom-left).
//
// Views are shared objects owned by their superview (the content view by its window). Scripts and
// hosts pass views around as opaque handles (`viewHandle`); `viewFromHandle` checks a handle
// against the live views, so a stale or forged handle yields nothing instead of a dangling view.
// Everything here is main-thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/json.h"

namespace corvio::platform {

class Window;

// One entry of the on-screen window list as the window server reports it; any fact may be absent.
struct WindowListEntry {
  std::optional<double> alpha;
  bool boundsPresent = false;
  NativeRect bounds;                 // global display space; meaningful when boundsPresent
  std::optional<std::int64_t> number;
  std::optional<std::int32_t> ownerPid;
  std::optional<double> layer;
};

class View {
public:
  std::string className;
  NativeRect frame;                  // in the superview's coordinate system
  bool flipped = false;              // its own system runs downward
  bool hidden = false;
  std::weak_ptr<View> superview;
  std::vector<std::shared_ptr<View>> subviews;  // back to front
  std::weak_ptr<Window> window;      // set on a window's content view only
  json::Value properties = json::Value::object();  // state that particular kinds of views keep
};
using ViewPtr = std::shared_ptr<View>;

enum class ResponderKind { none, window, view };

class Window {
public:
  std::int64_t number = 0;
  NativeRect frame;                  // bottom-left space
  std::int32_t ownerPid = 0;
  bool visible = true;
  bool miniaturized = false;
  double alpha = 1;
  std::int64_t layer = 0;
  double backingScaleFactor = 2;
  std::uint32_t displayId = 0;       // the screen it is on; 0 or unknown: none
  ViewPtr contentView;
  ResponderKind responderKind = ResponderKind::window;
  std::weak_ptr<View> responderView;
  // What the window list reports for it instead of its own facts (to model odd server entries).
  std::optional<WindowListEntry> listEntry;
};
using WindowPtr = std::shared_ptr<Window>;

struct Display {
  std::uint32_t id = 0;
  NativeRect bounds;                 // global display space
  double scaleFactor = 1;
};

// --- views ---
// A new live view, in no window.
ViewPtr createView(std::string className, NativeRect frame);
// Moves child to the front of parent's subviews (removing it from any former superview).
void addSubview(const ViewPtr& parent, const ViewPtr& child);
void removeFromSuperview(const ViewPtr& view);
void* viewHandle(const ViewPtr& view);
// The live view behind a handle, or nothing for a null, stale or unknown handle.
ViewPtr viewFromHandle(const void* handle);
ViewPtr superviewOf(const ViewPtr& view);
WindowPtr windowOf(const ViewPtr& view);
bool hiddenOrHasHiddenAncestor(const ViewPtr& view);
bool isDescendantOf(const ViewPtr& view, const ViewPtr& ancestor);  // a view is its own descendant
NativeRect boundsOf(const ViewPtr& view);
// A rectangle in the view's own system converted to its window's coordinates.
NativeRect convertRectToWindow(const ViewPtr& view, NativeRect rect);
// A point in window coordinates converted to the view's own system.
NativePoint convertPointFromWindow(const ViewPtr& view, NativePoint point);
// The deepest visible view under a point given in the view's superview's system (window
// coordinates for a content view), or nothing.
ViewPtr hitTest(const ViewPtr& view, NativePoint point);

// --- windows ---
// Windows of every process, front to back.
std::vector<WindowPtr> windowsFrontToBack();
// A new window at the front, with a content view of the given class filling it when the class
// is not empty.
WindowPtr createWindow(std::int64_t number, NativeRect frame, std::int32_t ownerPid, std::string contentClass = {});
void closeWindow(const WindowPtr& window);
WindowPtr windowWithNumber(std::int64_t number);
bool isKeyWindow(const WindowPtr& window);
void makeKeyWindow(const WindowPtr& window);  // nothing: no key window
NativeRect convertRectToScreen(const WindowPtr& window, NativeRect rect);
NativePoint convertPointFromScreen(const WindowPtr& window, NativePoint point);

// --- displays ---
// Displays; the first is the primary display.
std::vector<Display> displays();
std::optional<Display> displayWithId(std::uint32_t id);
// A display's frame in the bottom-left space.
NativeRect screenFrame(const Display& display);
std::optional<Display> screenOf(const WindowPtr& window);

// The on-screen window list without desktop elements, front to back; nothing when unreadable.
std::optional<std::vector<WindowListEntry>> onScreenWindowList();

}  // namespace corvio::platform
