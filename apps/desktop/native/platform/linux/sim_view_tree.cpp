// The view tree document of the controls' test control.
#include <cstdio>
#include <cstring>

#include "platform/json.h"
#include "platform/linux/sim_controls_state.h"
#include "platform/sim_controls_control.h"

using namespace corvio::platform;
namespace json = corvio::json;

namespace {

json::Value rectValue(const NativeRect& r) {
  return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

// Prints the same pointer that viewFromHandle() takes, so a reader of the document can match a
// node to a handle.
std::string handleText(const ViewPtr& view) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", viewHandle(view));
  return text;
}

// Subviews are written depth first in stored order, back to front. The frame is in the superview's
// coordinates, while contentFrame counts from the content view's top left whatever is flipped in
// between.
json::Value tree(const ViewPtr& view) {
  json::Value subviews = json::Value::array();
  for (const ViewPtr& child : view->subviews) subviews.push_back(tree(child));
  return {{"className", view->className}, {"handle", handleText(view)}, {"frame", rectValue(view->frame)},
          {"contentFrame", rectValue(sim::frameInContent(view))}, {"flipped", view->flipped},
          {"hidden", view->hidden}, {"properties", view->properties}, {"subviews", subviews}};
}

}  // namespace

extern "C" int32_t corvio_sim_view_tree(void* handle, char* buffer, int32_t size) {
  ViewPtr view = viewFromHandle(handle);
  if (!view || buffer == nullptr || size <= 0) return 0;
  std::optional<std::string> text = json::tryWrite(tree(view));
  // The closing zero needs room too: 100 bytes of text need a size of 101. A document that does
  // not fit leaves the buffer untouched instead of cutting it short.
  if (!text || text->size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, text->c_str(), text->size() + 1);
  return 1;
}
