// The C test control of the simulated desktop.
#include <cstring>

#include "platform/app_state.h"
#include "platform/json.h"
#include "platform/linux/sim/sim_state.h"
#include "platform/main_thread.h"
#include "platform/sim_desktop_control.h"

using namespace corvio::platform;
namespace json = corvio::json;

namespace {
// Lets a test arrange the one simulated desktop and act as its user through plain C calls. Setup
// calls put displays, windows, permissions and focus into the shared state that sim::desktop()
// returns. Injected keys and mouse events update the source state at once and then go through
// sim::travel, which queues their delivery, so taps and monitors see nothing until the main queue
// runs. Other calls hold events back, misroute them or replay them, and the counting calls report
// what came of it.
constexpr std::int64_t kHostWindowNumber = 101;

// A global display rectangle in the bottom-left space.
NativeRect toBottomLeft(double x, double y, double width, double height) {
  return sim::flipGlobal(NativeRect{{x, y}, {width, height}});
}

// Weak, so this reference does not keep the renderer alive after the desktop has let go of it.
std::weak_ptr<View> hostRenderer;

// Marks the event as coming from hardware: source process 0 and the HID source state, which
// releaseSourceState never clears.
InputEvent humanEvent(std::uint32_t kind) {
  InputEvent event;
  event.type = static_cast<InputEventType>(kind);
  event.timestamp = monotonicNanoseconds();
  event.sourceProcessId = 0;
  event.sourceStateId = hidSystemStateId;
  return event;
}
}  // namespace

extern "C" {

// The desktop reset carries the clock, the main thread and the id counters over, so an
// EventMonitor that outlives the reset cannot erase a newer monitor under a reused token.
void corvio_sim_reset(void) {
  sim::resetDesktop();
  hostRenderer.reset();
}

void corvio_sim_claim_main_thread(void) { sim::desktop().mainThread = std::this_thread::get_id(); }

void* corvio_sim_setup_host(void) {
  auto& d = sim::desktop();
  d.displays = {Display{1, NativeRect{{0, 0}, {1440, 900}}, 2}};
  // The display has to be set before this line, since the flip measures from the first display's
  // top. With a height of 900, y 100 and height 600 become 900 - (100 + 600) = 200.
  auto window = createWindow(kHostWindowNumber, toBottomLeft(100, 100, 800, 600), currentProcessId(), "BridgedContentView");
  window->displayId = 1;
  auto contents = createView("WebContentsViewCocoa", NativeRect{{0, 0}, {800, 600}});
  contents->flipped = true;
  auto renderer = createView("RenderWidgetHostViewCocoa", NativeRect{{0, 0}, {800, 600}});
  renderer->flipped = true;
  addSubview(window->contentView, contents);
  addSubview(contents, renderer);
  window->responderKind = ResponderKind::view;
  window->responderView = renderer;
  hostRenderer = renderer;
  makeKeyWindow(window);
  d.frontmost = currentProcessId();
  d.active = true;
  d.cursor = NativePoint{0, 0};
  return viewHandle(window->contentView);
}

// The pointer carries no ownership, and is null before setup, after a reset or once the view is
// gone.
void* corvio_sim_renderer_handle(void) { return hostRenderer.lock().get(); }

// Numbers start at 1000 and stay above every listed window: with only host window 101 the result
// is 1000, and the next cover gets 1001. A visible cover of another process stops pointer events
// from reaching windows listed after it, while an alpha of 0 lets them through.
int64_t corvio_sim_cover(double x, double y, double width, double height, int32_t pid, double alpha) {
  std::int64_t number = 1000;
  for (const auto& window : windowsFrontToBack()) number = std::max(number, window->number + 1);
  auto window = createWindow(number, toBottomLeft(x, y, width, height), pid);
  window->alpha = alpha;
  if (!sim::desktop().displays.empty()) window->displayId = sim::desktop().displays.front().id;
  return number;
}

void corvio_sim_move_window(int64_t number, double x, double y) {
  if (auto window = windowWithNumber(number)) window->frame = toBottomLeft(x, y, window->frame.size.width, window->frame.size.height);
}

// A pid of 0 means no frontmost application, so key events find no target. The active flag is set
// separately and is not derived from the pid.
void corvio_sim_set_frontmost(int32_t pid, int32_t active) {
  auto& d = sim::desktop();
  d.frontmost = pid == 0 ? std::nullopt : std::optional<std::int32_t>(pid);
  d.active = active != 0;
}

// createSessionTap reads both flags when a tap is made; deliver does not, so existing taps keep
// receiving events.
void corvio_sim_set_permissions(int32_t accessibility, int32_t listening) {
  sim::desktop().accessibility = accessibility != 0;
  sim::desktop().listening = listening != 0;
}

void corvio_sim_set_cursor_readable(int32_t readable) { sim::desktop().cursorReadable = readable != 0; }

void corvio_sim_set_hidden(void* handle, int32_t hidden) {
  if (auto view = viewFromHandle(handle)) view->hidden = hidden != 0;
}

void corvio_sim_inject_key(uint32_t kind, uint16_t code, uint64_t flags) {
  auto event = humanEvent(kind);
  event.flags = flags;
  event.keyCode = code;
  // Tracking comes before travel, so key queries already see the change while delivery waits in
  // the queue or is withheld.
  sim::trackSourceState(event);
  sim::travel(event);
}

void corvio_sim_inject_mouse(uint32_t kind, double x, double y, uint32_t button) {
  auto event = humanEvent(kind);
  event.location = NativePoint{x, y};
  event.buttonNumber = button;
  event.clickState = 1;
  sim::trackSourceState(event);
  sim::travel(event);
}

void corvio_sim_disable_taps(void) {
  auto& d = sim::desktop();
  for (auto& [id, tap] : d.taps) {
    if (!tap->enabled) continue;
    tap->enabled = false;
    // The tap may be invalidated before the queued notice runs; a weak reference then skips the
    // callback instead of prolonging the tap's life.
    std::weak_ptr<sim::Tap> weak = tap;
    mainAsync([weak] {
      if (auto alive = weak.lock()) {
        InputEvent nothing;
        alive->callback(kTapDisabledByTimeout, nothing);
      }
    });
  }
}

// Counts by the same two conditions that deliver checks before it looks at the mask.
int32_t corvio_sim_enabled_taps(void) {
  int32_t count = 0;
  for (const auto& [id, tap] : sim::desktop().taps) count += tap->enabled && tap->inRunLoop ? 1 : 0;
  return count;
}

int32_t corvio_sim_local_monitors(void) { return static_cast<int32_t>(sim::desktop().monitors.size()); }

void corvio_sim_withhold(int32_t withhold) { sim::desktop().withholding = withhold != 0; }

void corvio_sim_release_withheld(void) {
  auto& d = sim::desktop();
  auto waiting = std::move(d.withheld);
  d.withheld.clear();
  bool was = d.withholding;
  // With withholding still on, travel would put each event straight back into the list. Three
  // withheld events thus become three queued deliveries, and the earlier setting returns
  // afterwards for later events.
  d.withholding = false;
  for (const auto& event : waiting) sim::travel(event);
  d.withholding = was;
}

void corvio_sim_discard_withheld(void) { sim::desktop().withheld.clear(); }

int32_t corvio_sim_withheld_count(void) { return static_cast<int32_t>(sim::desktop().withheld.size()); }

void corvio_sim_misroute_next(int64_t window_number) { sim::desktop().misrouteNext = window_number; }

// Sends a posted event again without recording it a second time or touching the source state. An
// index out of range does nothing.
void corvio_sim_redeliver(int32_t index) {
  const auto& posted = sim::desktop().posted;
  if (index >= 0 && static_cast<std::size_t>(index) < posted.size()) sim::travel(posted[static_cast<std::size_t>(index)]);
}

int32_t corvio_sim_run(void) { return static_cast<int32_t>(runMainQueue()); }

void corvio_sim_advance_ms(double milliseconds) {
  // Written as a negation so that NaN also ends here, along with zero and negative values. A value
  // of 1.5 would go on to advance the clock by 1,500,000 nanoseconds.
  if (!(milliseconds > 0)) {
    runMainQueue();
    return;
  }
  advanceClock(static_cast<std::uint64_t>(milliseconds * 1e6));
}

int32_t corvio_sim_pending(void) { return static_cast<int32_t>(pendingMainWork()); }

int32_t corvio_sim_posted_count(void) { return static_cast<int32_t>(sim::desktop().posted.size()); }

int32_t corvio_sim_app_delivered_count(void) { return static_cast<int32_t>(sim::desktop().appDelivered); }

int32_t corvio_sim_posted_event(int32_t index, char* buffer, int32_t size) {
  const auto& posted = sim::desktop().posted;
  if (index < 0 || static_cast<std::size_t>(index) >= posted.size() || !buffer || size < 1) return 0;
  const auto& event = posted[static_cast<std::size_t>(index)];
  json::Value fields{{"clickState", event.clickState}, {"buttonNumber", event.buttonNumber}, {"keyCode", event.keyCode},
                     {"sourceProcessId", event.sourceProcessId}, {"userData", event.userData},
                     {"sourceStateId", event.sourceStateId}, {"scroll1", event.scrollDeltaAxis1},
                     {"scroll2", event.scrollDeltaAxis2}};
  std::string text;
  // Works per UTF-16 unit, so a character outside the basic plane gives two question marks and the
  // text stays as long as the unit count.
  for (char16_t unit : event.unicodeString()) {
    if (unit < 0x80) text.push_back(static_cast<char>(unit));
    else text += "?";  // the control reports ASCII; tests compare lengths for the rest
  }
  auto written = json::tryWrite(json::Value{{"kind", static_cast<std::uint32_t>(event.type)}, {"flags", event.flags}, {"x", event.location.x},
                                            {"y", event.location.y}, {"fields", fields}, {"text", text},
                                            {"textUnits", event.unicodeLength}, {"timestamp", event.timestamp}});
  // The terminating zero needs a byte too: a buffer of 4096 takes at most 4095 characters. Longer
  // text is refused whole, never cut.
  if (!written || written->size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, written->c_str(), written->size() + 1);
  return 1;
}

}  // extern "C"
