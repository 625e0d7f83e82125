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

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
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

const char kUsage[] =
    "usage: quillon_preview [-o FILE] [--lv2-path DIR] [--user-scale S] [--backing-scale B]\n"
    "                       [--port P=V]... [--hover I,O] [--drag I,O,DY] [--menu]\n"
    "  -o FILE            the PNG to write (quillon-editor.png)\n"
    "  --lv2-path DIR     where the bundle is found (the build's lv2 folder)\n"
    "  --user-scale S     the editor's own scale, 1 to 2 (the GUI Scaling menu's factor)\n"
    "  --backing-scale B  device pixels per point, 1 to 4\n"
    "  --port P=V         control port P (48 to 623) set to the finite value V\n"
    "  --hover I,O        the pointer over the dial of input I and output O (1 to 24)\n"
    "  --drag I,O,DY      that dial dragged DY pixels upwards (-2000 to 2000), button held\n"
    "  --menu             the GUI Scaling menu opened\n";

// A refused command line: one line naming the option, the value and what is
// allowed.
int refuse(const char* option, const char* value, const char* allowed) {
  fprintf(stderr, "quillon_preview: %s %s: %s\n", option, value, allowed);
  return 2;
}

// A finite number that takes up the whole of [text, text + length).
bool parse_number(const char* text, size_t length, double* out) {
  const std::string s(text, length);
  if (s.empty() || isspace(static_cast<unsigned char>(s[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const double v = strtod(s.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A whole decimal number in [lo, hi] that takes up the whole of the text.
bool parse_int(const char* text, size_t length, long lo, long hi, long* out) {
  const std::string s(text, length);
  if (s.empty() || isspace(static_cast<unsigned char>(s[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Splits "a,b" or "a,b,c" into exactly `count` whole numbers, each in its range.
bool parse_ints(const char* text, int count, const long (*ranges)[2], long* out) {
  const char* p = text;
  for (int k = 0; k < count; ++k) {
    const char* comma = strchr(p, ',');
    const bool last = k == count - 1;
    if (last != (comma == nullptr)) return false;
    const size_t length = last ? strlen(p) : size_t(comma - p);
    if (!parse_int(p, length, ranges[k][0], ranges[k][1], &out[k])) return false;
    p += length + 1;
  }
  return true;
}

// The PNG goes into a temporary file beside its destination, which takes the
// destination's name only once it is complete, so that a failed write leaves
// no partial file behind.
struct PngFile {
  std::string path, temp;
  FILE* file = nullptr;
  int error = 0;  // errno of the first failed write
};

bool open_png(PngFile* png, const std::string& path) {
  png->path = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    png->error = EISDIR;
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1),
                    base = slash == std::string::npos ? path : path.substr(slash + 1);
  png->temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(png->temp.data());
  if (fd < 0) {
    png->error = errno;
    png->temp.clear();
    return false;
  }
  // mkstemp makes the file private; a PNG gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  png->file = fdopen(fd, "wb");
  if (!png->file) {
    png->error = errno;
    close(fd);
    unlink(png->temp.c_str());
    png->temp.clear();
    return false;
  }
  return true;
}

cairo_status_t png_chunk(void* closure, const unsigned char* data, unsigned int length) {
  PngFile* png = static_cast<PngFile*>(closure);
  if (fwrite(data, 1, length, png->file) != length) {
    if (!png->error) png->error = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Closes the temporary file and gives it its name, or removes it.
bool finish_png(PngFile* png, bool ok) {
  if (png->file) {
    errno = 0;
    if ((fflush(png->file) != 0 || fsync(fileno(png->file)) != 0) && !png->error)
      png->error = errno ? errno : EIO;
    if (fclose(png->file) != 0 && !png->error) png->error = errno ? errno : EIO;
    png->file = nullptr;
  }
  ok = ok && !png->error;
  if (ok && rename(png->temp.c_str(), png->path.c_str()) != 0) {
    png->error = errno;
    ok = false;
  }
  if (!ok && !png->temp.empty()) unlink(png->temp.c_str());
  return ok;
}

// The centre of a gain dial in view coordinates.
void dial_centre(TestHost& host, int input, int output, double* x, double* y) {
  dial_point_in_view(static_cast<GlUiInstance*>(host.editor()), 24 * input + output, x, y);
}

bool write_png(const NSOpenGLFrontImage& frame, PngFile* png) {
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
  const bool ok = cairo_surface_write_to_png_stream(image, png_chunk, png) == CAIRO_STATUS_SUCCESS;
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
    if (arg == "--help" || arg == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--menu") {
      menu = true;
      continue;
    }
    const bool takes_value = arg == "-o" || arg == "--lv2-path" || arg == "--user-scale" ||
                             arg == "--backing-scale" || arg == "--port" || arg == "--hover" ||
                             arg == "--drag";
    if (arg.empty() || arg[0] != '-') {
      fprintf(stderr, "quillon_preview: %s: not an option (-o names the PNG)\n", argv[a]);
      return 2;
    }
    if (!takes_value) {
      fprintf(stderr, "quillon_preview: %s: unknown option (--help lists them)\n", argv[a]);
      return 2;
    }
    if (a + 1 >= argc) return refuse(argv[a], "(none)", "a value must follow");
    const char* value = argv[++a];
    if (arg == "-o") {
      if (!*value) return refuse("-o", "''", "a file name");
      out = value;
    } else if (arg == "--lv2-path") {
      if (!*value) return refuse("--lv2-path", "''", "a folder");
      lv2_path = value;
    } else if (arg == "--user-scale") {
      double v;
      if (!parse_number(value, strlen(value), &v) || v < 1.0 || v > 2.0)
        return refuse("--user-scale", value, "a number from 1 to 2");
      user_scale = float(v);
    } else if (arg == "--backing-scale") {
      if (!parse_number(value, strlen(value), &backing) || backing < 1.0 || backing > 4.0)
        return refuse("--backing-scale", value, "a number from 1 to 4");
    } else if (arg == "--port") {
      const char* eq = strchr(value, '=');
      long port;
      double v;
      if (!eq || !parse_int(value, size_t(eq - value), 48, 623, &port) ||
          !parse_number(eq + 1, strlen(eq + 1), &v) || std::fabs(v) > FLT_MAX)
        return refuse("--port", value,
                      "P=V with a gain port P from 48 to 623 and a finite value V");
      ports.push_back({uint32_t(port), float(v)});
    } else if (arg == "--hover") {
      static const long ranges[2][2] = {{1, 24}, {1, 24}};
      long v[2];
      if (!parse_ints(value, 2, ranges, v))
        return refuse("--hover", value, "I,O with an input I and an output O from 1 to 24");
      hover_i = int(v[0]) - 1, hover_o = int(v[1]) - 1;
    } else {
      static const long ranges[3][2] = {{1, 24}, {1, 24}, {-2000, 2000}};
      long v[3];
      if (!parse_ints(value, 3, ranges, v))
        return refuse("--drag", value,
                      "I,O,DY with an input I and an output O from 1 to 24 and DY whole pixels "
                      "from -2000 to 2000");
      drag_i = int(v[0]) - 1, drag_o = int(v[1]) - 1, drag_dy = int(v[2]);
    }
  }

  // The destination is claimed before anything is drawn.
  PngFile png;
  if (!open_png(&png, out)) {
    fprintf(stderr, "quillon_preview: cannot write %s: %s\n", out.c_str(), strerror(png.error));
    return 1;
  }
  TestHost host(lv2_path);
  if (!host.plugin_ready()) {
    finish_png(&png, false);
    fprintf(stderr, "quillon_preview: the plugin was not found under %s\n", lv2_path.c_str());
    return 1;
  }
  EditorOptions options;
  options.window_scale = backing;
  if (!host.open_editor(options)) {
    finish_png(&png, false);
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
  if (hover_i >= 0) {
    dial_centre(host, hover_i, hover_o, &x, &y);
    host.move(x, y);
  }
  if (drag_i >= 0) {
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
  if (frame.width == 0) {
    finish_png(&png, false);
    fprintf(stderr, "quillon_preview: the editor displayed no frame\n");
    return 1;
  }
  if (!finish_png(&png, write_png(frame, &png))) {
    fprintf(stderr, "quillon_preview: cannot write %s: %s\n", out.c_str(),
            strerror(png.error ? png.error : EIO));
    return 1;
  }
  printf("quillon: editor rendered at %dx%d pixels into %s\n", frame.width, frame.height,
         out.c_str());
  return 0;
}
