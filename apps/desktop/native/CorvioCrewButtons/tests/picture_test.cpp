// The rendered host window shows the controls where the libraries put them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "CorvioCrewButtons/crew_buttons.h"
#include "alert-toggle/alert_toggle.h"
#include "platform/sim_controls_control.h"
#include "platform/sim_desktop_control.h"
#include "test-support/helper_process.h"

namespace {

constexpr double kScale = 2;  // the renderer's pixels per point

struct Pixel {
  int r, g, b;
  bool white() const { return r > 245 && g > 245 && b > 245; }
  bool blue() const { return b > 200 && r < 120; }
  bool green() const { return g > 150 && r < 120 && b < 150; }
};

class Picture {
public:
  explicit Picture(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  bool valid() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // The pixel that covers a point given in window-content coordinates.
  Pixel at(double x, double y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) +
                               static_cast<int>(y * kScale) * cairo_image_surface_get_stride(surface_);
    std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[static_cast<int>(x * kScale)];
    return {static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255), static_cast<int>(argb & 255)};
  }
  // The horizontal extent, in points, of the pixels along a row that pass a test.
  std::pair<double, double> span(double y, bool (Pixel::*test)() const) const {
    double first = -1, last = -1;
    for (int px = 0; px < width(); ++px) {
      if ((at(px / kScale, y).*test)()) {
        if (first < 0) first = px / kScale;
        last = (px + 1) / kScale;
      }
    }
    return {first, last};
  }

private:
  cairo_surface_t* surface_;
};

const char* kControls =
    R"([{"id":"stop","type":"button","bounds":{"x":20,"y":20,"width":100,"height":28},"title":"Stop",)"
    R"("accessibilityLabel":"Stop","symbol":"stop.fill","enabled":true,"visible":true,"focused":false,"dark":false,)"
    R"("prominent":false,"cornerRadius":14},)"
    R"({"id":"field","type":"focus-ring","bounds":{"x":200,"y":100,"width":300,"height":200},"title":"",)"
    R"("accessibilityLabel":"","symbol":"","enabled":true,"visible":true,"focused":true,"dark":false,)"
    R"("prominent":false,"cornerRadius":12}])";

TEST(Picture, ShowsButtonRingAndStretchedSwitchesWhereTheyAre) {
  corvio_sim_reset();
  void* host = corvio_sim_setup_host();
  ASSERT_EQ(corvio_crew_buttons_sync(host, "agent", kControls, nullptr, nullptr), 1);
  ASSERT_EQ(corvio_alert_toggle_update(host, "on", 20, 100, 64, 32, 1, 0, 1, 0, 0, 1, nullptr, nullptr), 1);
  ASSERT_EQ(corvio_alert_toggle_update(host, "off", 20, 150, 64, 32, 0, 0, 1, 0, 0, 1, nullptr, nullptr), 1);
  corvio::testing::TemporaryDirectory folder;
  std::string key = folder.path() + "/key.png";
  std::string inactive = folder.path() + "/inactive.png";
  ASSERT_EQ(corvio_sim_render_png(host, key.c_str()), 1);
  corvio_sim_make_key_window(0);
  ASSERT_EQ(corvio_sim_render_png(host, inactive.c_str()), 1);

  Picture picture(key);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(picture.width(), 1600);
  EXPECT_EQ(picture.height(), 1200);

  // The ring is a one-point rim: glass on its edge, the web content inside and outside.
  EXPECT_TRUE(picture.at(200.5, 200).blue());
  EXPECT_TRUE(picture.at(499.5, 200).blue());
  EXPECT_TRUE(picture.at(350, 100.5).blue());
  EXPECT_TRUE(picture.at(210, 200).white());
  EXPECT_TRUE(picture.at(198, 200).white());
  EXPECT_TRUE(Picture(inactive).at(200.5, 200).white());

  // The button fills its frame 20 points from the top, whatever the content view's direction.
  EXPECT_FALSE(picture.at(30, 34).white());
  EXPECT_TRUE(picture.at(30, 17).white());
  EXPECT_TRUE(picture.at(30, 51).white());

  // The natural-size switch is stretched over its whole rectangle: its green track spans it.
  auto [left, right] = picture.span(116, &Pixel::green);
  EXPECT_NEAR(left, 20, 1);
  EXPECT_NEAR(right, 84, 1);
  EXPECT_TRUE(picture.at(30, 116).green());
  EXPECT_FALSE(picture.at(74, 166).green());
  EXPECT_FALSE(picture.at(74, 166).white());
  EXPECT_TRUE(picture.at(30, 166).white());
}

}  // namespace
