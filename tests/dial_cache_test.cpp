// The dials copy the part of their drawing that does not change from a
// cache of pictures; where the copy is used it must give the very bytes of
// the full drawing. The whole editor runs in the test host twice, once with
// the cache and once drawing every dial in full, through the same script of
// port values, hovers, drags, clicks, scrolls and repaints, and the canvas
// is compared byte for byte after every step. The canvas of the largest
// cases runs to hundreds of megabytes, so the two runs go one after the
// other and each step's canvas is kept as a 64-bit hash of all its bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dial.h"
#include "dial_point.h"
#include "gain_panel.h"
#include "gl_ui_instance.h"
#include "test_host.h"

namespace {

constexpr uint32_t gain_port(uint32_t k) { return 48 + k; }

GlUiInstance* instance_of(TestHost& host) { return static_cast<GlUiInstance*>(host.editor()); }

size_t canvas_hash(GlUiInstance* ui) {
  const size_t bytes = size_t(cairo_image_surface_get_stride(ui->canvas)) *
                       size_t(cairo_image_surface_get_height(ui->canvas));
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(ui->canvas_pixels), bytes));
}

struct ScriptRun {
  std::vector<std::string> steps;
  std::vector<size_t> hashes;
  int cached_pictures = 0;  // pictures in the cache at the end
};

// The script, on an editor of backing scale `backing` at `user_scale`,
// with the dials given the panel's cache or none (every dial drawn in full).
ScriptRun run_script(double backing, float user_scale, bool cached) {
  ScriptRun run;
  TestHost host(QUILLON_LV2_DIR);
  EditorOptions options;
  options.window_scale = backing;
  if (!host.open_editor(options)) return run;
  GlUiInstance* ui = instance_of(host);
  for (Dial* dial : ui->panel->dials) dial->base_cache = cached ? &ui->panel->dial_cache : nullptr;
  host.tick();
  host.tick();
  ui->user_scale = user_scale;
  ui->view->needs_display = true;
  for (int k = 0; k < 4; ++k) host.tick();
  auto step = [&](const char* what) {
    run.steps.push_back(what);
    run.hashes.push_back(ui->canvas ? canvas_hash(ui) : 0);
  };
  auto point = [&](uint32_t k, double* x, double* y) { dial_point_in_view(ui, k, x, y); };
  double x, y;
  step("opened");

  // Values and polarity states of every kind: unity, inverted unity,
  // -6 dB, the top, a quiet inverted route whose annotation is wider than
  // its cell, silence in state 1.
  const struct {
    uint32_t k;
    float gain;
  } values[] = {{0, 1.0f},
                {25, -1.0f},
                {24 * 5 + 7, 0.5f},
                {24 * 23 + 23, 2.0f},
                {24 * 10 + 3, -0.0098f},
                {24 * 12 + 20, -0.0f},
                {24 * 1 + 22, 0.0003f}};
  for (const auto& v : values) host.set_control(gain_port(v.k), v.gain);
  host.tick();
  step("port values");

  point(24 * 10 + 3, &x, &y);
  host.move(x, y);
  host.tick();
  step("hover over a wide annotation");
  point(0, &x, &y);
  host.move(x, y);
  host.tick();
  step("hover moves on");

  point(24 * 5 + 7, &x, &y);
  host.press(x, y);
  step("press");
  host.drag(x, y - 9);
  step("drag up");
  host.drag(x + 23, y - 9);
  step("drag right");
  host.release(x + 23, y - 9);
  host.tick();
  step("release");

  point(24 * 2 + 2, &x, &y);
  host.scroll(x, y, 0, 1);
  host.scroll(x, y, 0, 1);
  host.tick();
  step("scroll");

  point(24 * 3 + 4, &x, &y);
  host.press(x, y);
  host.release(x, y);
  host.tick();
  step("click toggles the polarity");

  point(24 * 23, &x, &y);
  host.move(x, y);
  ui->reshape_requested = true;
  ui->view->needs_display = true;
  host.tick();
  step("reshape: everything drawn on a new canvas, hovering");

  ui->dirty_rect = {0, 0, double(ui->content_w), double(ui->content_h)};
  ui->view->needs_display = true;
  host.tick();
  step("full repaint over the drawn canvas");

  for (const DialBaseCache::Entry& e : ui->panel->dial_cache.entries)
    if (e.image) ++run.cached_pictures;
  host.close_editor();
  return run;
}

class DialCache : public ::testing::TestWithParam<std::tuple<double, float>> {};

TEST_P(DialCache, CopiesGiveTheBytesOfTheFullDrawing) {
  const double backing = std::get<0>(GetParam());
  const float user_scale = std::get<1>(GetParam());
  const ScriptRun full = run_script(backing, user_scale, false);
  const ScriptRun cached = run_script(backing, user_scale, true);
  ASSERT_FALSE(full.hashes.empty());
  ASSERT_EQ(full.hashes.size(), cached.hashes.size());
  for (size_t i = 0; i < full.hashes.size(); ++i)
    EXPECT_EQ(cached.hashes[i], full.hashes[i]) << "after: " << full.steps[i];
  EXPECT_EQ(full.cached_pictures, 0);
  // At user scale 1 and backing scales 1 and 2 the pictures are used: the
  // comparison covers the copies, not only the fallback.
  if (user_scale == 1.0f && (backing == 1.0 || backing == 2.0)) {
    EXPECT_GT(cached.cached_pictures, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, DialCache,
                         ::testing::Combine(::testing::Values(1.0, 2.0, 3.0, 4.0),
                                            ::testing::Values(1.0f, 1.25f, 1.5f, 2.0f)),
                         [](const auto& info) {
                           const int b = int(std::get<0>(info.param));
                           const int u = int(std::get<1>(info.param) * 100.0f + 0.5f);
                           return "backing" + std::to_string(b) + "_user" + std::to_string(u);
                         });

}  // namespace
