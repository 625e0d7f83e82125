// The editor and the processing module together in the test host, as a user
// and a host see them: the frame read back from OpenGL, writes reaching the
// audio, port values reaching the picture, the scale menu, letterboxing,
// and the entry points' own rules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dial.h"
#include "dial_point.h"
#include "gain_panel.h"
#include "gl_ui.h"
#include "gl_ui_instance.h"
#include "platform/run_loop.h"
#include "quillon_uris.h"
#include "test_host.h"
#include "view.h"

namespace {

constexpr uint32_t gain_port(int input, int output) { return 48 + 24 * input + output; }

GlUiInstance* instance_of(TestHost& host) { return static_cast<GlUiInstance*>(host.editor()); }

// The idle interface of the editor's binary, which a TestHost has loaded.
const LV2UI_Idle_Interface* loaded_editor_idle() {
  void* lib = dlopen((std::string(QUILLON_BUNDLE_DIR) + "/quillonUI_gl.so").c_str(),
                     RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib, "lv2ui_descriptor"));
  const LV2UI_Descriptor* d = entry ? entry(0) : nullptr;
  dlclose(lib);  // the host still holds it
  return d ? static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface))
           : nullptr;
}

// The editor's binary instantiated straight from the test, with a feature
// array the test writes: for what instantiation reads of the features. The
// parent view is in no window; nothing is drawn.
class DirectEditor {
 public:
  DirectEditor() {
    lib_ = dlopen((std::string(QUILLON_BUNDLE_DIR) + "/quillonUI_gl.so").c_str(),
                  RTLD_NOW | RTLD_LOCAL);
    auto entry = lib_ ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib_, "lv2ui_descriptor"))
                      : nullptr;
    descriptor_ = entry ? entry(0) : nullptr;
    parent_ = (new NSView)->initWithFrame(NSMakeRect(0, 0, 1200, 1000));
  }
  ~DirectEditor() {
    close();
    parent_->release();
    if (lib_) dlclose(lib_);
  }
  DirectEditor(const DirectEditor&) = delete;
  DirectEditor& operator=(const DirectEditor&) = delete;

  bool ready() const { return descriptor_ != nullptr; }
  NSView* parent() const { return parent_; }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID urid(const char* uri) { return map_uri(this, uri); }

  // Instantiates with `features` (nullptr for none); closes any earlier one.
  GlUiInstance* open(const LV2_Feature* const* features) {
    close();
    LV2UI_Widget widget = nullptr;
    handle_ = descriptor_->instantiate(descriptor_, QUILLON_PLUGIN_URI, QUILLON_BUNDLE_DIR, write,
                                       nullptr, &widget, features);
    return static_cast<GlUiInstance*>(handle_);
  }
  void close() {
    if (handle_) descriptor_->cleanup(handle_);
    handle_ = nullptr;
  }

 private:
  static void write(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}
  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& urids = static_cast<DirectEditor*>(handle)->urids_;
    return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
  }

  void* lib_ = nullptr;
  const LV2UI_Descriptor* descriptor_ = nullptr;
  LV2UI_Handle handle_ = nullptr;
  NSView* parent_ = nullptr;
  std::map<std::string, LV2_URID> urids_;
  LV2_URID_Map map_ = {this, map_uri};
};

Dial* dial_of(TestHost& host, int input, int output) {
  return instance_of(host)->panel->dials[24 * input + output];
}

// The centre of a dial in view coordinates, through the letterbox.
void dial_point(TestHost& host, int input, int output, double* x, double* y) {
  dial_point_in_view(instance_of(host), 24 * input + output, x, y);
}

// The canvas pixel at (x, y) as 0xRRGGBBAA; the canvas is opaque, so its
// premultiplied BGRA bytes are the colour itself.
uint32_t canvas_pixel(GlUiInstance* ui, int x, int y) {
  const int tw = cairo_image_surface_get_width(ui->canvas);
  const uint8_t* p = ui->canvas_pixels + (size_t(y) * tw + x) * 4;
  return uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
}

class Editor : public ::testing::TestWithParam<double> {
 protected:
  TestHost host{QUILLON_LV2_DIR};
  void SetUp() override {
    ASSERT_TRUE(host.plugin_ready());
    EditorOptions options;
    options.window_scale = GetParam();
    ASSERT_TRUE(host.open_editor(options));
    host.tick();
    host.tick();
  }
  double scale() const { return GetParam(); }
};

TEST_P(Editor, FrameIsTheCanvasTheRightWayUp) {
  GlUiInstance* ui = instance_of(host);
  ASSERT_TRUE(ui->gl_ready);
  const NSOpenGLFrontImage& frame = host.frame();
  EXPECT_EQ(frame.width, int(ui->content_w * scale()));
  EXPECT_EQ(frame.height, int(ui->content_h * scale()));
  ASSERT_EQ(cairo_image_surface_get_width(ui->canvas), frame.width);
  ASSERT_EQ(cairo_image_surface_get_height(ui->canvas), frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.pixel(x, y) != canvas_pixel(ui, x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  // The heading sits in the top rows: something light is drawn there, and
  // the bottom-left corner cell is empty background.
  bool light_on_top = false;
  for (int y = 0; y < int(20 * scale()); ++y)
    for (int x = 0; x < frame.width; ++x)
      if ((frame.pixel(x, y) >> 24) > 0xb0) light_on_top = true;
  EXPECT_TRUE(light_on_top);
}

TEST_P(Editor, DragWritesGainsThatReachTheAudio) {
  double x, y;
  dial_point(host, 3, 5, &x, &y);
  host.press(x, y);
  for (int step = 1; step <= 8; ++step) host.drag(x, y - 8 * step);
  host.release(x, y - 64);
  std::vector<float> gains;
  for (const auto& w : host.writes) {
    EXPECT_EQ(w.port, gain_port(3, 5));
    EXPECT_EQ(w.size, 4u);
    EXPECT_EQ(w.protocol, 0u);
    gains.push_back(w.value);
  }
  ASSERT_GE(gains.size(), 4u);
  for (size_t k = 1; k < gains.size(); ++k) EXPECT_GT(gains[k], gains[k - 1]);
  ASSERT_GT(host.control(gain_port(3, 5)), 0.0f);

  // Input 3 alone carries a signal; after the glide output 5 carries it at
  // the written gain, next to its own input's silence.
  for (int t = 0; t < 256; ++t) host.input(3)[t] = std::sin(0.05f * t);
  for (int block = 0; block < 400; ++block) host.run(256);
  const float gain = host.control(gain_port(3, 5));
  for (int t = 0; t < 256; ++t) EXPECT_NEAR(host.output(5)[t], gain * host.input(3)[t], 1e-5f);
  EXPECT_EQ(host.output(4)[10], 0.0f);
}

// What a host that keeps one grabbed flag per port makes of the editor's
// calls: the calls as text ("+A" a start, "-A" an end, "wA" one write or a
// run of writes to the port of dial A, B or C), and the first breach of the
// host's rules: no start while the port is grabbed, no end while it is
// released, no write while it is released. `grabbed` carries each port's
// flag from one call of this to the next.
struct HostView {
  std::string calls;
  std::string fault;
};
HostView host_view(const std::vector<TestHost::Call>& calls, std::map<uint32_t, bool>& grabbed,
                   const std::map<uint32_t, char>& names) {
  HostView v;
  std::string last;
  for (const TestHost::Call& c : calls) {
    const auto named = names.find(c.port);
    const std::string port(1, named == names.end() ? '?' : named->second);
    bool& held = grabbed[c.port];
    std::string token;
    if (c.touch) {
      if (v.fault.empty() && c.grabbed && held) v.fault = "a second start on " + port;
      if (v.fault.empty() && !c.grabbed && !held) v.fault = "an end without a start on " + port;
      held = c.grabbed;
      token = (c.grabbed ? "+" : "-") + port;
    } else {
      if (v.fault.empty() && !held) v.fault = "a write while " + port + " is released";
      token = "w" + port;
    }
    if (token[0] == 'w' && token == last) continue;
    v.calls += (v.calls.empty() ? "" : " ") + token;
    last = token;
  }
  return v;
}

// Gestures as a host sees them, one per dial: a start when the first reason
// opens (a press, a scroll over the dial), the end when the last one closes
// (the release, the pointer leaving the dial or the view, the editor
// closing), and every write of a dial between them. A press that takes the
// grab from a held one ends that one without completing its click; a scroll
// during a press ends the press and the gesture goes on as the scroll's.
TEST_P(Editor, TouchGesturesAsAHostSeesThem) {
  enum Op {
    move,      // onto the dial
    press,     // left press on the dial
    click,     // left press and release on the dial
    release,   // the left button's release where the pointer is
    rpress,    // right press on the dial
    rrelease,  // the right button's release
    spress,    // Shift and left press on the dial
    drag,      // left drag from the dial 24 pixels up
    scroll,    // one scroll up on the dial
    disable,   // the dial turns insensitive
    off,       // the pointer moves onto the heading, off every dial
    leave,     // the pointer leaves the editor's view
    close,     // the host closes the editor
  };
  struct Step {
    Op op;
    char dial = 'A';
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* calls;       // as host_view writes them
    int32_t polarity_a = 0;  // A's click state at the end (unless closed)
    int32_t polarity_b = 0;
  };
  const Case cases[] = {
      {"plain click", {{move}, {click}, {off}}, "+A wA -A", 1},
      {"a second press on another dial",
       {{move}, {press}, {press, 'B'}, {release}, {off}},
       "+A -A +B wB -B",
       0,
       1},
      {"a second press on the same dial",
       {{move}, {press}, {press}, {release}, {off}},
       "+A -A +A wA -A",
       1},
      {"scroll, click, scroll", {{scroll}, {click}, {scroll}, {off}}, "+A wA -A", 1},
      {"scroll, right click", {{scroll}, {rpress}, {rrelease}, {off}}, "+A wA -A"},
      {"scroll, Shift-click", {{scroll}, {spress}, {release}, {off}}, "+A wA -A"},
      {"scroll, drag", {{scroll}, {press}, {drag}, {release}, {off}}, "+A wA -A"},
      {"press, scroll, release", {{move}, {press}, {scroll}, {release}, {off}}, "+A wA -A"},
      {"scroll, leave the view", {{scroll}, {leave}}, "+A wA -A"},
      {"scroll, leave the view from another dial",
       {{scroll}, {move, 'B'}, {scroll, 'B'}, {leave}},
       "+A wA -A +B wB -B"},
      {"drag, close", {{move}, {press}, {drag}, {close}}, "+A wA -A"},
      {"scroll, close", {{scroll}, {close}}, "+A wA -A"},
      {"press, insensitive, release", {{move}, {press}, {disable}, {release}, {off}}, "+A -A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!host.editor_open()) {
      EditorOptions options;
      options.window_scale = scale();
      ASSERT_TRUE(host.open_editor(options));
      host.tick();
      host.tick();
    }
    std::map<uint32_t, char> names;
    std::map<char, std::pair<double, double>> at;
    for (const auto& [name, output] : {std::pair{'A', 5}, std::pair{'B', 6}, std::pair{'C', 7}}) {
      host.set_control(gain_port(3, output), 0.0f);  // what an earlier case wrote
      names[gain_port(3, output)] = name;
      dial_point(host, 3, output, &at[name].first, &at[name].second);
    }
    host.move(1, 1);
    host.calls.clear();
    double px = 1, py = 1;  // where the pointer is
    for (const Step& s : c.steps) {
      const double x = at[s.dial].first, y = at[s.dial].second;
      switch (s.op) {
        case move:
          host.move(x, y);
          break;
        case press:
          host.press(x, y);
          break;
        case click:
          host.press(x, y);
          host.release(x, y);
          break;
        case release:
          host.release(px, py);
          continue;
        case rpress:
          host.press(x, y, 1);
          break;
        case rrelease:
          host.release(px, py, 1);
          continue;
        case spress:
          host.press(x, y, 0, NSEventModifierFlagShift);
          break;
        case drag:
          for (int k = 1; k <= 3; ++k) host.drag(x, y - 8 * k);
          px = x, py = y - 24;
          continue;
        case scroll:
          host.scroll(x, y, 0, 1);
          break;
        case disable:
          dial_of(host, 3, 5 + (s.dial - 'A'))->is_enabled = false;
          continue;
        case off:
          host.move(1, 1);
          px = 1, py = 1;
          continue;
        case leave:
          host.move(-20, -20);
          continue;
        case close:
          host.close_editor();
          continue;
      }
      px = x, py = y;
    }
    std::map<uint32_t, bool> grabbed;
    const HostView v = host_view(host.calls, grabbed, names);
    EXPECT_EQ(v.fault, "");
    EXPECT_EQ(v.calls, c.calls);
    for (const auto& [port, held] : grabbed) EXPECT_FALSE(held) << "port " << port << " grabbed";
    if (!host.editor_open()) continue;
    EXPECT_EQ(dial_of(host, 3, 5)->toggle_state, c.polarity_a);
    EXPECT_EQ(dial_of(host, 3, 6)->toggle_state, c.polarity_b);
    for (int output : {5, 6, 7}) {
      EXPECT_FALSE(dial_of(host, 3, output)->is_dragging) << output;
      EXPECT_FALSE(dial_of(host, 3, output)->is_hovered) << output << " annotated";
    }
    EXPECT_EQ(instance_of(host)->grab, nullptr);
    EXPECT_EQ(instance_of(host)->hover, nullptr);
    // Each case starts from a fresh editor.
    host.close_editor();
  }
}

// A left press held on a dial is no click when another button's press takes
// the grab away (here a right press on the heading, which opens the menu):
// the route's polarity stays as it was.
TEST_P(Editor, APressElsewhereDuringAHeldPressIsNoClick) {
  double x, y;
  dial_point(host, 3, 5, &x, &y);
  host.move(x, y);
  const int32_t before = dial_of(host, 3, 5)->toggle_state;
  host.press(x, y);
  host.press(1, 1, 1);
  host.release(1, 1, 1);
  host.release(1, 1);
  EXPECT_EQ(dial_of(host, 3, 5)->toggle_state, before);
  EXPECT_TRUE(instance_of(host)->root->events_blocked) << "the menu is open";
  std::map<uint32_t, bool> grabbed;
  for (const auto& t : host.touches) grabbed[t.port] = t.grabbed;
  EXPECT_FALSE(grabbed[gain_port(3, 5)]) << "the press's gesture ended";
}

TEST_P(Editor, MiddleClickRoutesARow) {
  // Row 2 has three sounding routes; a middle click on a silent one leaves
  // only that route, at unity, written in column order.
  for (int o : {1, 7, 20}) host.set_control(gain_port(2, o), 0.5f);
  host.set_control(gain_port(2, 2), 0.0f);
  host.tick();
  host.writes.clear();
  double x, y;
  dial_point(host, 2, 12, &x, &y);
  host.press(x, y, 2);
  host.release(x, y, 2);
  ASSERT_EQ(host.writes.size(), 4u);
  const uint32_t ports[] = {gain_port(2, 1), gain_port(2, 7), gain_port(2, 12), gain_port(2, 20)};
  const float values[] = {0.0f, 0.0f, 1.0f, 0.0f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(host.writes[k].port, ports[k]);
    EXPECT_EQ(host.writes[k].value, values[k]);
  }
}

TEST_P(Editor, HostValueMovesTheDialOnScreen) {
  double x, y;
  dial_point(host, 6, 9, &x, &y);
  const int px = int(x * scale()), py = int(y * scale());
  // The indicator of a silent dial is near black; unity makes it green
  // somewhere on the knob.
  auto green_pixels = [&] {
    int n = 0;
    const NSOpenGLFrontImage& frame = host.frame();
    for (int dy = int(-17 * scale()); dy < int(17 * scale()); ++dy)
      for (int dx = int(-17 * scale()); dx < int(17 * scale()); ++dx) {
        const uint32_t p = frame.pixel(px + dx, py + dy);
        const int r = p >> 24, g = (p >> 16) & 0xff, b = (p >> 8) & 0xff;
        if (g > 150 && r < 120 && b < 120) ++n;
      }
    return n;
  };
  EXPECT_EQ(green_pixels(), 0);
  host.set_control(gain_port(6, 9), 1.0f);
  host.tick();
  EXPECT_GT(green_pixels(), 0);
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(dial_of(host, 6, 9)->value, dial_of(host, 6, 6)->default_value);
}

TEST_P(Editor, ScaleMenuEnlargesTheEditor) {
  GlUiInstance* ui = instance_of(host);
  const int w0 = ui->content_w, h0 = ui->content_h;
  host.resize_requests.clear();
  // A secondary click on the empty corner cell opens the menu.
  host.press(4, 4, 1);
  host.release(4, 4, 1);
  host.tick();
  ASSERT_NE(ui->overlay_draw, nullptr);
  // "150%" is the second button of the lower row of the 9 x 5 grid.
  const double bx = 3.5 * w0 / 9.0, by = 3.5 * h0 / 5.0;
  host.press(bx, by);
  host.release(bx, by);
  for (int k = 0; k < 4; ++k) host.tick();
  EXPECT_EQ(ui->overlay_draw, nullptr);
  EXPECT_EQ(ui->user_scale, 1.5f);
  EXPECT_GT(ui->content_w, w0 * 1.4);
  EXPECT_GT(ui->content_h, h0 * 1.4);
  // The relayout at the new scale resizes the view, and the display then
  // applies the size once more: the host hears the same new size twice.
  ASSERT_EQ(host.resize_requests.size(), 2u);
  for (const auto& request : host.resize_requests)
    EXPECT_EQ(request, std::make_pair(ui->content_w, ui->content_h));
  EXPECT_EQ(host.frame().width, int(ui->content_w * scale()));
  EXPECT_EQ(host.frame().height, int(ui->content_h * scale()));
}

TEST_P(Editor, LetterboxedClickLandsOnTheRightDial) {
  GlUiInstance* ui = instance_of(host);
  const int w0 = ui->content_w, h0 = ui->content_h;
  host.resize_window(w0 / 2, h0 / 3);
  host.tick();
  EXPECT_EQ(ui->content_w, w0);  // the tree keeps its allocation
  EXPECT_GT(ui->viewport_x, 0);
  EXPECT_EQ(ui->viewport_y, 0);
  EXPECT_NEAR(ui->pointer_scale, 3.0f, 0.01f);
  double x, y;
  dial_point(host, 10, 17, &x, &y);
  host.writes.clear();
  host.press(x, y);
  host.release(x, y);
  ASSERT_EQ(host.writes.size(), 1u);  // a click toggles the polarity
  EXPECT_EQ(host.writes[0].port, gain_port(10, 17));
  EXPECT_TRUE(std::signbit(host.writes[0].value));
  // A press in the bar beside the picture reaches no dial.
  host.writes.clear();
  host.press(2, y);
  host.release(2, y);
  EXPECT_TRUE(host.writes.empty());
  // The picture fills the viewport, not the whole drawable.
  const NSOpenGLFrontImage& frame = host.frame();
  EXPECT_EQ(frame.width, int((w0 / 2) * scale()));
  EXPECT_EQ(frame.pixel(0, frame.height / 2) & 0xffffff00u, 0u);
}

INSTANTIATE_TEST_SUITE_P(BackingScale, Editor, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return "x" + std::to_string(int(info.param)); });

// ---- entry points ----

TEST(EditorEntry, CleanupLeavesOtherContextsAlone) {
  // Two editors in one process; the second's context is current when the
  // first is closed. Closing must delete the first's texture in its own
  // context and leave the second's texture and current context as they were.
  TestHost first(QUILLON_LV2_DIR), second(QUILLON_LV2_DIR);
  ASSERT_TRUE(first.open_editor());
  ASSERT_TRUE(second.open_editor());
  for (int k = 0; k < 2; ++k) first.tick(), second.tick();
  const GLuint texture = instance_of(second)->texture;
  ASSERT_NE(texture, 0u);
  NSOpenGLContext* context = second.editor_view()->openGLContext();
  context->makeCurrentContext();
  ASSERT_TRUE(glIsTexture(texture));
  first.close_editor();
  EXPECT_EQ(NSOpenGLContext::currentContext(), context);
  EXPECT_TRUE(glIsTexture(texture));
  NSOpenGLContext::clearCurrentContext();
}

TEST(EditorEntry, CleanupDeletesTheTextureOfAnEditorThatHasDrawn) {
  // The view's context is kept past the cleanup, so that the texture can be
  // looked for in it afterwards: an editor that has drawn leaves no GL
  // object behind when it closes.
  TestHost host(QUILLON_LV2_DIR);
  ASSERT_TRUE(host.open_editor());
  for (int k = 0; k < 2; ++k) host.tick();
  const GLuint texture = instance_of(host)->texture;
  ASSERT_NE(texture, 0u);
  NSOpenGLContext* context = host.editor_view()->openGLContext();
  context->retain();
  context->makeCurrentContext();
  ASSERT_TRUE(glIsTexture(texture));
  NSOpenGLContext::clearCurrentContext();
  host.close_editor();
  context->makeCurrentContext();
  EXPECT_EQ(NSOpenGLContext::currentContext(), context);
  EXPECT_FALSE(glIsTexture(texture));
  NSOpenGLContext::clearCurrentContext();
  context->release();
}

TEST(EditorEntry, DescriptorAndExtensionQuery) {
  TestHost host(QUILLON_LV2_DIR);
  ASSERT_TRUE(host.open_editor());
  const LV2UI_Descriptor* d = nullptr;
  {
    void* lib = dlopen((std::string(QUILLON_BUNDLE_DIR) + "/quillonUI_gl.so").c_str(),
                       RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(lib, "lv2ui_descriptor"));
    d = entry(0);
    EXPECT_EQ(entry(1), nullptr);
    dlclose(lib);
  }
  ASSERT_NE(d, nullptr);
  const std::string uri = d->URI;
  EXPECT_EQ(uri.substr(uri.size() - 12), "#i24o24ui_gl");
  EXPECT_EQ(uri, std::string(QUILLON_PLUGIN_URI) + "ui_gl");
  const auto* idle =
      static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->idle(host.editor()), 0);
  const std::string idle_uri = LV2_UI__idleInterface;
  for (const std::string& other :
       {idle_uri.substr(0, idle_uri.size() - 1), idle_uri + "x", std::string()})
    EXPECT_EQ(d->extension_data(other.c_str()), nullptr) << other;
}

TEST(EditorEntry, NoParentFailsWithItsMessage) {
  TestHost host(QUILLON_LV2_DIR);
  EditorOptions options;
  options.offer_parent = false;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(host.open_editor(options));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: No parent window provided.\n");
}

TEST(EditorEntry, FreshInstanceSlotsAndIdle) {
  TestHost host(QUILLON_LV2_DIR);
  ASSERT_TRUE(host.open_editor());
  GlUiInstance* ui = instance_of(host);
  EXPECT_FALSE(ui->gl_ready);
  EXPECT_EQ(ui->dirty_rect.x, 0);
  EXPECT_EQ(ui->dirty_rect.width, ui->content_w);
  EXPECT_EQ(ui->dirty_rect.height, ui->content_h);
  ASSERT_EQ(host.resize_requests.size(), 1u);
  EXPECT_EQ(host.resize_requests[0], std::make_pair(ui->content_w, ui->content_h));
  // Installed: display, reshape, resize, spare, crossing, motion, button, scroll.
  PaneViewImpl* view = ui->view;
  EXPECT_NE(view->on_display, nullptr);
  EXPECT_NE(view->on_reshape, nullptr);
  EXPECT_NE(view->on_resize, nullptr);
  EXPECT_NE(view->on_spare, nullptr);
  EXPECT_NE(view->on_motion, nullptr);
  EXPECT_NE(view->on_button, nullptr);
  EXPECT_NE(view->on_scroll, nullptr);
  EXPECT_NE(view->on_crossing, nullptr);
  EXPECT_EQ(view->on_key, nullptr);
  EXPECT_EQ(view->on_modifier_key, nullptr);
  EXPECT_EQ(view->on_close, nullptr);
  // Before the first picture (no turn of the run loop yet, so neither a
  // reshape nor a display) every idle call passes the pending request on to
  // the platform and leaves a new one pending.
  const LV2UI_Idle_Interface* idle = loaded_editor_idle();
  ASSERT_NE(idle, nullptr);
  for (int k = 0; k < 3; ++k) {
    platform::clear_calls();
    EXPECT_EQ(idle->idle(host.editor()), 0);
    ASSERT_FALSE(ui->gl_ready);
    EXPECT_TRUE(view->needs_display) << "idle " << k;
    if (k > 0) {
      EXPECT_EQ(platform::count_calls("setNeedsDisplay:", host.editor_view()), 1) << "idle " << k;
    }
  }
  // With the run loop turning, the first picture comes; after it, idle only
  // flushes.
  for (int k = 0; k < 2; ++k) {
    host.tick();
    if (!ui->gl_ready) {
      EXPECT_TRUE(view->needs_display);
    }
  }
  ASSERT_TRUE(ui->gl_ready);
  host.tick();
  EXPECT_FALSE(view->needs_display);
}

TEST(EditorEntry, KeepAboveFromTransientIdAndEnvironment) {
  const struct {
    int64_t transient;
    const char* on_top;  // nullptr: unset
    bool map_and_options;
    bool keep_above;
  } cases[] = {
      {0, nullptr, true, true}, {42, nullptr, true, false}, {42, nullptr, false, true},
      {0, "0", true, false},    {42, "1", true, true},      {42, "", true, false},
      {0, "abc", true, false},  {0, "7x", true, true},
  };
  for (const auto& c : cases) {
    if (c.on_top)
      setenv("Q97_ON_TOP", c.on_top, 1);
    else
      unsetenv("Q97_ON_TOP");
    TestHost host(QUILLON_LV2_DIR);
    EditorOptions options;
    options.transient_window_id = c.transient;
    options.offer_map_and_options = c.map_and_options;
    ASSERT_TRUE(host.open_editor(options));
    GlUiInstance* ui = instance_of(host);
    EXPECT_EQ(ui->keep_above, c.keep_above)
        << c.transient << " " << (c.on_top ? c.on_top : "(unset)");
    EXPECT_EQ(ui->transient_parent_id, c.map_and_options ? c.transient : 0);
  }
  unsetenv("Q97_ON_TOP");
}

TEST(EditorEntry, TransientIdIsTheLastLongOptionOfTheInstanceContext) {
  unsetenv("Q97_ON_TOP");
  DirectEditor editor;
  ASSERT_TRUE(editor.ready());
  const LV2_URID property = editor.urid("http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId");
  const LV2_URID atom_long = editor.urid(LV2_ATOM__Long);
  const LV2_URID atom_int = editor.urid(LV2_ATOM__Int);
  const LV2_URID other = editor.urid("http://example.org/ns#WindowId");
  struct Entry {
    LV2_Options_Context context;
    LV2_URID key, type;
    int64_t value;
  };
  const struct {
    const char* name;
    std::vector<Entry> entries;
    int64_t want;
  } cases[] = {
      {"one", {{LV2_OPTIONS_INSTANCE, property, atom_long, 42}}, 42},
      {"port context", {{LV2_OPTIONS_PORT, property, atom_long, 42}}, 0},
      {"resource context", {{LV2_OPTIONS_RESOURCE, property, atom_long, 42}}, 0},
      {"typed atom:Int", {{LV2_OPTIONS_INSTANCE, property, atom_int, 42}}, 0},
      {"another property", {{LV2_OPTIONS_INSTANCE, other, atom_long, 42}}, 0},
      {"two",
       {{LV2_OPTIONS_INSTANCE, property, atom_long, 42},
        {LV2_OPTIONS_INSTANCE, property, atom_long, 77}},
       77},
      {"the last that matches",
       {{LV2_OPTIONS_INSTANCE, property, atom_long, 42},
        {LV2_OPTIONS_PORT, property, atom_long, 77},
        {LV2_OPTIONS_INSTANCE, property, atom_int, 78},
        {LV2_OPTIONS_INSTANCE, other, atom_long, 79}},
       42},
      {"zero", {{LV2_OPTIONS_INSTANCE, property, atom_long, 0}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> values;
    for (const Entry& e : c.entries) values.push_back(e.value);
    std::vector<LV2_Options_Option> options;
    for (size_t i = 0; i < c.entries.size(); ++i)
      options.push_back({c.entries[i].context, 0, c.entries[i].key, sizeof(int64_t),
                         c.entries[i].type, &values[i]});
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    const LV2_Feature parent = {LV2_UI__parent, editor.parent()};
    const LV2_Feature map = {LV2_URID__map, editor.map()};
    const LV2_Feature options_feature = {LV2_OPTIONS__options, options.data()};
    const LV2_Feature* features[] = {&parent, &map, &options_feature, nullptr};
    GlUiInstance* ui = editor.open(features);
    ASSERT_NE(ui, nullptr) << c.name;
    EXPECT_EQ(ui->transient_parent_id, c.want) << c.name;
    EXPECT_EQ(ui->keep_above, c.want == 0) << c.name;
    editor.close();
  }
}

TEST(EditorEntry, WithoutAParentViewInstantiationFailsWithItsMessage) {
  DirectEditor editor;
  ASSERT_TRUE(editor.ready());
  const LV2_Feature parent = {LV2_UI__parent, editor.parent()};
  const LV2_Feature no_parent = {LV2_UI__parent, nullptr};
  const LV2_Feature* none[] = {nullptr};
  const LV2_Feature* null_data[] = {&no_parent, nullptr};
  const LV2_Feature* null_data_last[] = {&parent, &no_parent, nullptr};
  const LV2_Feature* parent_last[] = {&no_parent, &parent, nullptr};
  const struct {
    const char* name;
    const LV2_Feature* const* features;
    bool opens;
  } cases[] = {
      {"no feature array", nullptr, false},
      {"no features", none, false},
      {"a parent feature without data", null_data, false},
      {"the last parent feature without data", null_data_last, false},
      {"the last parent feature with data", parent_last, true},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    GlUiInstance* ui = editor.open(c.features);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ui != nullptr, c.opens) << c.name;
    EXPECT_EQ(said, c.opens ? "" : "error: No parent window provided.\n") << c.name;
    if (ui) {
      EXPECT_EQ(ui->parent_view, editor.parent()) << c.name;
    }
    editor.close();
  }
}

}  // namespace
