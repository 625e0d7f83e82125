// A small LV2 host for tests and tools. It finds both modules through the
// built bundle with lilv, runs the processing module on its own buffers,
// and opens the editor in a window of the platform layer: the editor's
// writes go into the processing module's control ports, control values set
// here are reported back to the editor, and the platform's run loop and the
// editor's idle call are pumped like a host's UI timer. The frame that
// OpenGL displayed can be read back.
#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/gl.h"
#include "platform/windows.h"

struct EditorOptions {
  double window_scale = 1.0;              // the window's backing scale
  const char* kernel_release = "20.6.0";  // a release whose major is 11 or more reads the scale
  bool offer_resize = true;
  bool offer_touch = true;
  bool offer_map_and_options = true;
  int64_t transient_window_id = 0;  // an option entry only when not 0
  bool offer_parent = true;
};

class TestHost {
 public:
  struct Write {
    uint32_t port;
    uint32_t size;
    uint32_t protocol;
    float value;
  };
  struct Touch {
    uint32_t port;
    bool grabbed;
  };

  // Loads the world from `lv2_path` and instantiates the processing module.
  explicit TestHost(const std::string& lv2_path, double rate = 48000.0, uint32_t max_block = 4096);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool plugin_ready() const { return instance_ != nullptr; }
  std::vector<float>& input(int i) { return audio_[i]; }
  std::vector<float>& output(int o) { return audio_[24 + o]; }
  float control(uint32_t port) const { return controls_[port]; }
  // Sets a control port and tells the editor, as a host does for values
  // changed by automation or another editor.
  void set_control(uint32_t port, float value);
  void run(uint32_t frames);

  // Opens the editor; false when its instantiation failed.
  bool open_editor(const EditorOptions& options = {});
  void close_editor();
  bool editor_open() const { return ui_handle_ != nullptr; }
  // One tick of a host's UI timer: the editor's idle call, then one turn of
  // the platform's run loop (events, reshapes, draws).
  void tick();
  // Sends an event to the editor's window, in window coordinates (origin
  // bottom left), and delivers it with one tick.
  void post(const platform::EventFields& event);
  // Pointer helpers in view coordinates (origin top left, y down).
  void move(double x, double y);
  void press(double x, double y, int button = 0, NSUInteger modifiers = 0);
  void drag(double x, double y, int button = 0, NSUInteger modifiers = 0);
  void release(double x, double y, int button = 0, NSUInteger modifiers = 0);
  void scroll(double x, double y, double dx, double dy);
  // Resizes the host's window (as a user would).
  void resize_window(double w, double h);
  // Reports a port value to the editor directly, in any format.
  void port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

  LV2UI_Handle editor() const { return ui_handle_; }
  NSWindow* window() const { return window_; }
  NSOpenGLView* editor_view() const { return static_cast<NSOpenGLView*>(ui_widget_); }
  // The last frame the editor's OpenGL context displayed, top row first.
  const NSOpenGLFrontImage& frame() const;

  // What the editor told the host, in order: a write (`touch` false) or a
  // touch notice (`touch` true, with `grabbed`).
  struct Call {
    bool touch;
    uint32_t port;
    bool grabbed;
  };

  std::vector<Write> writes;
  std::vector<Touch> touches;
  std::vector<Call> calls;
  std::vector<std::pair<int, int>> resize_requests;

 private:
  static void write_function(void* controller, uint32_t port, uint32_t size, uint32_t protocol,
                             const void* buffer);
  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri);
  static int ui_resize(LV2UI_Feature_Handle handle, int w, int h);
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed);
  void post_view_point(NSEventType type, double x, double y, int button, NSUInteger modifiers,
                       double dx = 0, double dy = 0);

  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* instance_ = nullptr;
  std::vector<std::vector<float>> audio_;
  std::vector<float> controls_;
  double rate_;

  void* ui_library_ = nullptr;
  const LV2UI_Descriptor* ui_descriptor_ = nullptr;
  LV2UI_Handle ui_handle_ = nullptr;
  LV2UI_Widget ui_widget_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  NSWindow* window_ = nullptr;

  std::map<std::string, LV2_URID> urids_;
  LV2_URID_Map map_ = {this, map_uri};
  LV2UI_Resize resize_ = {this, ui_resize};
  LV2UI_Touch touch_ = {this, touch};
  int64_t transient_id_ = 0;
  std::vector<LV2_Options_Option> options_;
};
