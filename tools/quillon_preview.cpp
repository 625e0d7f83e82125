// Renders the editor through the test host and writes the frame that
// OpenGL displayed to a PNG.
//
//   quillon_preview [-o FILE] [--lv2-path DIR] [--user-scale S] [--backing-scale B]
//                   [--port P=V]... [--hover I,O] [--drag I,O,DY] [--menu]
//
// --port sets control port P to V before the picture (as automation would),
// --hover puts the pointer over the dial of input I and output O (counted
// from 1), --drag drags that dial DY pixels upwards and keeps the button
// down, --menu opens the "GUI Scaling" menu with a right click on the empty
// corner cell.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dial.h"
#include "dial_point.h"
#include "gain_panel.h"
#include "gl_ui_instance.h"
#include "test_host.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: quillon_preview [-o FILE] [--lv2-path DIR] [--user-scale S] [--backing-scale B]\n"
          "                       [--port P=V]... [--hover I,O] [--drag I,O,DY] [--menu]\n");
  return 2;
}

// The centre of a gain dial in view coordinates.
void dial_centre(TestHost& host, int input, int output, double* x, double* y) {
  dial_point_in_view(static_cast<GlUiInstance*>(host.editor()), 24 * input + output, x, y);
}

bool write_png(const NSOpenGLFrontImage& frame, const std::string& path) {
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  cairo_surface_flush(image);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = &frame.rgba[(size_t(y) * frame.width + x) * 4];
      uint32_t* q = reinterpret_cast<uint32_t*>(data + y * stride) + x;
      // Premultiplied ARGB, as cairo keeps it.
      const uint32_t a = p[3];
      *q = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
  cairo_surface_mark_dirty(image);
  const bool ok = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "quillon-editor.png";
  std::string lv2_path = QUILLON_LV2_DIR;
  float user_scale = 1.0f;
  double backing = 1.0;
  std::vector<std::pair<uint32_t, float>> ports;
  int hover_i = -1, hover_o = -1, drag_i = -1, drag_o = -1, drag_dy = 0;
  bool menu = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const bool has_value = a + 1 < argc;
    if (arg == "-o" && has_value) {
      out = argv[++a];
    } else if (arg == "--lv2-path" && has_value) {
      lv2_path = argv[++a];
    } else if (arg == "--user-scale" && has_value) {
      user_scale = strtof(argv[++a], nullptr);
    } else if (arg == "--backing-scale" && has_value) {
      backing = strtod(argv[++a], nullptr);
    } else if (arg == "--port" && has_value) {
      unsigned port;
      float value;
      if (sscanf(argv[++a], "%u=%f", &port, &value) != 2 || port < 48 || port > 623) return usage();
      ports.push_back({port, value});
    } else if (arg == "--hover" && has_value) {
      if (sscanf(argv[++a], "%d,%d", &hover_i, &hover_o) != 2) return usage();
      --hover_i, --hover_o;
    } else if (arg == "--drag" && has_value) {
      if (sscanf(argv[++a], "%d,%d,%d", &drag_i, &drag_o, &drag_dy) != 3) return usage();
      --drag_i, --drag_o;
    } else if (arg == "--menu") {
      menu = true;
    } else {
      return usage();
    }
  }
  auto in_range = [](int v) { return v >= -1 && v < 24; };
  if (!in_range(hover_i) || !in_range(hover_o) || !in_range(drag_i) || !in_range(drag_o) ||
      user_scale < 1.0f || user_scale > 2.0f || backing < 1.0 || backing > 4.0)
    return usage();

  TestHost host(lv2_path);
  if (!host.plugin_ready()) {
    fprintf(stderr, "quillon_preview: the plugin was not found under %s\n", lv2_path.c_str());
    return 1;
  }
  EditorOptions options;
  options.window_scale = backing;
  if (!host.open_editor(options)) {
    fprintf(stderr, "quillon_preview: the editor could not be opened\n");
    return 1;
  }
  host.tick();
  if (user_scale != 1.0f) {
    static_cast<GlUiInstance*>(host.editor())->user_scale = user_scale;
    host.tick();
    host.tick();
  }
  for (const auto& [port, value] : ports) host.set_control(port, value);
  double x, y;
  if (hover_i >= 0 && hover_o >= 0) {
    dial_centre(host, hover_i, hover_o, &x, &y);
    host.move(x, y);
  }
  if (drag_i >= 0 && drag_o >= 0) {
    dial_centre(host, drag_i, drag_o, &x, &y);
    host.press(x, y);
    host.drag(x, y - drag_dy / 2.0);
    host.drag(x, y - drag_dy);
  }
  if (menu) {
    // The corner cell left of the heading holds no widget.
    host.press(4, 4, 1);
    host.release(4, 4, 1);
  }
  host.tick();
  host.tick();

  const NSOpenGLFrontImage& frame = host.frame();
  if (frame.width == 0 || !write_png(frame, out)) {
    fprintf(stderr, "quillon_preview: no frame to write\n");
    return 1;
  }
  printf("quillon: editor rendered at %dx%d pixels into %s\n", frame.width, frame.height,
         out.c_str());
  return 0;
}
