/*
 * Loads the plugin through lilv and opens its editor with dlopen, playing the host for both in one
 * process. The two meet in controls_: the plugin reads it through connected pointers, the editor
 * is told of it through port_event, and the editor's accepted float writes land there too. Pointer
 * input becomes one window event followed by one tick. An editor must be open before events are
 * posted, and a second one opens only after close_editor.
 */
#include "test_host.h"

#include <dlfcn.h>

#include <cstring>

#include <lv2/atom/atom.h>

#include "platform/run_loop.h"
#include "quillon_uris.h"
#include "view_event.h"

namespace {
// The first 48 ports are audio, which leaves 576 control ports, numbered 48 to 623.
constexpr uint32_t kPorts = 624;
constexpr double kWindowW = 1200, kWindowH = 1000;
}  // namespace

// The plugin keeps raw pointers into audio_ and controls_, so neither may be resized after this.
// controls_ is indexed by port number, so its first 48 slots stay unused.
TestHost::TestHost(const std::string& lv2_path, double rate, uint32_t max_block)
    : audio_(48, std::vector<float>(max_block, 0.0f)), controls_(kPorts, 0.0f), rate_(rate) {
  world_ = lilv_world_new();
  LilvNode* path = lilv_new_string(world_, lv2_path.c_str());
  // The search path must be set before lilv_world_load_all, which reads it to find bundles.
  lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
  lilv_node_free(path);
  lilv_world_load_all(world_);
  LilvNode* uri = lilv_new_uri(world_, QUILLON_PLUGIN_URI);
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
  lilv_node_free(uri);
  if (!plugin_) return;

  // Control ports start at the defaults that the bundle declares.
  std::vector<float> defaults(lilv_plugin_get_num_ports(plugin_), 0.0f);
  lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
  // The second bound covers a bundle that declares fewer than 624 ports; the remaining values stay
  // 0.
  for (uint32_t p = 48; p < kPorts && p < defaults.size(); ++p) controls_[p] = defaults[p];

  instance_ = lilv_plugin_instantiate(plugin_, rate_, nullptr);
  if (!instance_) return;
  for (uint32_t p = 0; p < 48; ++p) lilv_instance_connect_port(instance_, p, audio_[p].data());
  for (uint32_t p = 48; p < kPorts; ++p) lilv_instance_connect_port(instance_, p, &controls_[p]);
  lilv_instance_activate(instance_);
}

// The instance goes before the world, which owns the plugin data it was made from.
TestHost::~TestHost() {
  close_editor();
  if (instance_) {
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  lilv_world_free(world_);
}

// Needs a live instance, and at most max_block frames, the length of each audio buffer.
void TestHost::run(uint32_t frames) { lilv_instance_run(instance_, frames); }

// The value is stored first because the editor receives a pointer to the stored element. The
// plugin sees it at the next run; with no editor open, storing is all that happens.
void TestHost::set_control(uint32_t port, float value) {
  controls_[port] = value;
  if (ui_handle_) ui_descriptor_->port_event(ui_handle_, port, sizeof(float), 0, &controls_[port]);
}

// Unlike set_control, this leaves controls_ alone and needs an open editor, so a test can send it
// any size or format.
void TestHost::port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  ui_descriptor_->port_event(ui_handle_, port, size, format, buffer);
}

// Every call is logged before the filter below, so rejected writes can be checked as well. A float
// 0.5 for port 50 under protocol 0 is logged and stored; the same write to port 10 is only logged.
// A write of another size is logged with value 0.
void TestHost::write_function(void* controller, uint32_t port, uint32_t size, uint32_t protocol,
                              const void* buffer) {
  TestHost* host = static_cast<TestHost*>(controller);
  float value = 0.0f;
  if (size == sizeof(float)) std::memcpy(&value, buffer, sizeof value);
  host->writes.push_back({port, size, protocol, value});
  // Writes and touches share this list, which keeps their relative order; the first field is false
  // for a write and true for a touch.
  host->calls.push_back({false, port, false});
  // Only float writes to input control ports reach the processing module.
  if (protocol == 0 && size == sizeof(float) && port >= 48 && port < kPorts)
    host->controls_[port] = value;
}

// Ids count up from 1 because LV2 reserves 0 for no URID. The first URI gets 1, the next new one
// 2, and a repeated URI gets its earlier id back.
LV2_URID TestHost::map_uri(LV2_URID_Map_Handle handle, const char* uri) {
  TestHost* host = static_cast<TestHost*>(handle);
  auto found = host->urids_.find(uri);
  if (found != host->urids_.end()) return found->second;
  const LV2_URID id = LV2_URID(host->urids_.size() + 1);
  host->urids_[uri] = id;
  return id;
}

int TestHost::ui_resize(LV2UI_Feature_Handle handle, int w, int h) {
  TestHost* host = static_cast<TestHost*>(handle);
  host->resize_requests.push_back({w, h});
  // The host gives its window the size the editor asks for.
  if (host->window_) host->window_->setContentSize({double(w), double(h)});
  // A request made during instantiate can arrive before the widget is known; then only the window
  // is resized.
  if (host->ui_widget_) host->editor_view()->setFrameSize({double(w), double(h)});
  return 0;
}

void TestHost::touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
  TestHost* host = static_cast<TestHost*>(handle);
  host->touches.push_back({port, grabbed});
  host->calls.push_back({true, port, grabbed});
}

bool TestHost::open_editor(const EditorOptions& options) {
  if (!plugin_ || ui_handle_) return false;
  // Set before the library is loaded, so it is in place when any editor code runs.
  platform::set_kernel_release(options.kernel_release);

  // The editor's binary, as the bundle describes it.
  LilvUIs* uis = lilv_plugin_get_uis(plugin_);
  LilvNode* ui_uri = lilv_new_uri(world_, QUILLON_UI_URI);
  const LilvUI* ui = lilv_uis_get_by_uri(uis, ui_uri);
  lilv_node_free(ui_uri);
  char* binary =
      ui ? lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr) : nullptr;
  // Copied to a string because the node belongs to the UI collection freed on the next line.
  std::string bundle = ui ? lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)) : "";
  lilv_uis_free(uis);
  if (!binary) return false;
  ui_library_ = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
  lilv_free(binary);
  if (!ui_library_) return false;
  auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(ui_library_, "lv2ui_descriptor"));
  ui_descriptor_ = entry ? entry(0) : nullptr;
  if (!ui_descriptor_) return false;

  window_ = platform_new<NSWindow>()->initWithContentRect({{0, 0}, {kWindowW, kWindowH}}, 3 | 8, 2,
                                                          false);
  // The host keeps its own reference and releases it after closing; the
  // window is on screen, so that its views draw.
  window_->setReleasedWhenClosed(false);
  window_->makeKeyAndOrderFront(nullptr);
  platform::set_window_scale(window_, options.window_scale);
  NSView* parent = window_->contentView();

  // The option array and the id it points to are members, so they outlive this call.
  options_.clear();
  transient_id_ = options.transient_window_id;
  if (transient_id_ != 0)
    options_.push_back({LV2_OPTIONS_INSTANCE, 0,
                        map_uri(this, "http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId"),
                        sizeof(int64_t), map_uri(this, LV2_ATOM__Long), &transient_id_});
  // A zero key ends the array; it cannot match a real option, since map_uri never returns 0.
  options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

  const LV2_Feature parent_feature = {LV2_UI__parent, parent};
  const LV2_Feature resize_feature = {LV2_UI__resize, &resize_};
  const LV2_Feature touch_feature = {LV2_UI__touch, &touch_};
  const LV2_Feature map_feature = {LV2_URID__map, &map_};
  const LV2_Feature options_feature = {LV2_OPTIONS__options, options_.data()};
  // The list and its feature structs are locals, valid only during instantiate. Each can be left
  // out to test an editor without that feature.
  std::vector<const LV2_Feature*> features;
  if (options.offer_parent) features.push_back(&parent_feature);
  if (options.offer_resize) features.push_back(&resize_feature);
  if (options.offer_touch) features.push_back(&touch_feature);
  if (options.offer_map_and_options) {
    features.push_back(&map_feature);
    features.push_back(&options_feature);
  }
  features.push_back(nullptr);

  ui_handle_ = ui_descriptor_->instantiate(ui_descriptor_, QUILLON_PLUGIN_URI, bundle.c_str(),
                                           write_function, this, &ui_widget_, features.data());
  // There is no handle to clean up, so only the window is undone here; close_editor unloads the
  // library.
  if (!ui_handle_) {
    window_->close();
    window_->release();
    window_ = nullptr;
    return false;
  }
  idle_ = static_cast<const LV2UI_Idle_Interface*>(
      ui_descriptor_->extension_data(LV2_UI__idleInterface));
  // A host reports the current control values once the editor is open.
  for (uint32_t p = 48; p < kPorts; ++p)
    ui_descriptor_->port_event(ui_handle_, p, sizeof(float), 0, &controls_[p]);
  return true;
}

// Cleanup runs first, while the window and the library's code still exist. Each step checks its
// pointer, so this also works after a failed open or when called twice.
void TestHost::close_editor() {
  if (ui_handle_) ui_descriptor_->cleanup(ui_handle_);
  ui_handle_ = nullptr;
  ui_widget_ = nullptr;
  if (window_) {
    window_->close();
    window_->release();
    window_ = nullptr;
  }
  if (ui_library_) dlclose(ui_library_);
  ui_library_ = nullptr;
  ui_descriptor_ = nullptr;
  idle_ = nullptr;
}

// The editor's idle callback runs before the run loop's turn.
void TestHost::tick() {
  if (idle_ && ui_handle_) idle_->idle(ui_handle_);
  platform::run_turn();
}

void TestHost::post(const platform::EventFields& event) {
  platform::post_event(window_, event);
  tick();
}

// The coordinates are in the editor's view; view_event turns them into event fields.
void TestHost::post_view_point(NSEventType type, double x, double y, int button,
                               NSUInteger modifiers, double dx, double dy) {
  const platform::EventFields e = view_event(editor_view(), type, x, y, button, modifiers, dx, dy);
  post(e);
}

void TestHost::move(double x, double y) { post_view_point(NSEventTypeMouseMoved, x, y, 0, 0); }

namespace {

// The event type of a button phase: 0 press, 1 drag, 2 release, for the
// left (0), right (1) and other buttons.
NSEventType button_event(int button, int phase) {
  static const NSEventType types[3][3] = {
      {NSEventTypeLeftMouseDown, NSEventTypeLeftMouseDragged, NSEventTypeLeftMouseUp},
      {NSEventTypeRightMouseDown, NSEventTypeRightMouseDragged, NSEventTypeRightMouseUp},
      {NSEventTypeOtherMouseDown, NSEventTypeOtherMouseDragged, NSEventTypeOtherMouseUp},
  };
  // Buttons from 2 up share the last row: button 3 in phase 1 gives NSEventTypeOtherMouseDragged.
  return types[button < 2 ? button : 2][phase];
}

}  // namespace

// Leaves the button down, so a full gesture also needs release, with a tick after each event.
void TestHost::press(double x, double y, int button, NSUInteger modifiers) {
  post_view_point(button_event(button, 0), x, y, button, modifiers);
}

void TestHost::drag(double x, double y, int button, NSUInteger modifiers) {
  post_view_point(button_event(button, 1), x, y, button, modifiers);
}

void TestHost::release(double x, double y, int button, NSUInteger modifiers) {
  post_view_point(button_event(button, 2), x, y, button, modifiers);
}

void TestHost::scroll(double x, double y, double dx, double dy) {
  post_view_point(NSEventTypeScrollWheel, x, y, 0, 0, dx, dy);
}

// Resizes from the host's side, so nothing is added to resize_requests.
void TestHost::resize_window(double w, double h) {
  window_->setContentSize({w, h});
  editor_view()->setFrameSize({w, h});
  tick();
}

// Needs an open editor and does not tick, so run any pending drawing first.
const NSOpenGLFrontImage& TestHost::frame() const {
  return editor_view()->openGLContext()->frontImage();
}
