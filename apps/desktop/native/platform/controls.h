#pragma once
// AppKit controls for the crew buttons and the native switch: push buttons with their action,
// glass effect views, hosting views that render a switch, window key notifications and the
// platform release. The views are the window system's (platform/window_system.h); the platform
// values a control is given are kept in its property bag under their AppKit names, so the
// substitute can show and report them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/window_system.h"

namespace corvio::platform::controls {

// The major release of the running platform.
int platformRelease();

inline constexpr const char* kAppearanceAqua = "NSAppearanceNameAqua";
inline constexpr const char* kAppearanceDarkAqua = "NSAppearanceNameDarkAqua";

// A rectangle in window-content coordinates (origin at the content view's top-left corner, y
// downwards) in the content view's own system: unchanged when it is flipped, mirrored otherwise.
inline NativeRect contentFrame(const ViewPtr& content, NativeRect rect) {
  NativeRect bounds = boundsOf(content);
  double y = content->flipped ? minY(bounds) + rect.origin.y : maxY(bounds) - rect.origin.y - rect.size.height;
  return {{minX(bounds) + rect.origin.x, y}, rect.size};
}

// A push button (NSButton subclass of the given class name). Its action runs when the platform
// activates it: a click on the button while it is enabled and shown.
ViewPtr createButton(std::string className);
// Replaces the button's target/action; an empty action detaches it.
void setAction(const ViewPtr& button, std::function<void()> action);

// A layer-backed glass effect view (NSGlassEffectView subclass of the given class name).
ViewPtr createGlassEffectView(std::string className, NativeRect frame);

// Whether a view's hit test finds nothing, so clicks fall through to what lies below it.
void setHitTestFindsNothing(const ViewPtr& view, bool findsNothing);

// NSWindowDidBecomeKeyNotification and NSWindowDidResignKeyNotification of any window; the
// handler gets the notification's window.
using ObserverToken = std::uint64_t;
ObserverToken observeWindowKeyChanges(std::function<void(const WindowPtr& window)> handler);
void removeObserver(ObserverToken token);

// The hosting view of a declarative switch (NSHostingView subclass of the given class name).
ViewPtr createHostingView(std::string className);
// The switch's value binding as the user writes it (a click on the switch while it takes input).
void setToggleBinding(const ViewPtr& hostingView, std::function<void(bool)> write);

enum class ControlSize { small, regular };
using Size = NativeSize;
// The platform's natural size of a switch at a control size.
Size naturalSwitchSize(ControlSize size);

}  // namespace corvio::platform::controls
