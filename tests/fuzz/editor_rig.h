// The editor as the harnesses drive it: its UI descriptor linked in, one
// instance opened in a window of the platform layer with every feature a
// host offers (the window takes the size the editor asks for), input posted
// to that window and delivered by the platform's run loop, and the idle call
// a host's UI timer makes. Also the invariants every editor harness checks:
// the dials and the writes (check), and the touch gestures (check_touches).
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dial.h"
#include "fuzz_support.h"
#include "gain_panel.h"
#include "gl_ui_instance.h"
#include "host/dial_point.h"
#include "host/view_event.h"
#include "platform/events.h"
#include "platform/run_loop.h"
#include "platform/windows.h"
#include "quillon_uris.h"

extern "C" const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index);

class EditorRig {
 public:
  struct Write {
    uint32_t port, size, protocol;
    float value;
  };

  // Opens the editor in a window of backing scale `scale`; check `instance`.
  explicit EditorRig(double scale, int64_t transient_id = 0) : transient_id_(transient_id) {
    platform::set_kernel_release("20.6.0");  // a release that reads the backing scale
    window_ =
        platform_new<NSWindow>()->initWithContentRect({{0, 0}, {1200, 1000}}, 3 | 8, 2, false);
    window_->setReleasedWhenClosed(false);   // released here, after closing
    window_->makeKeyAndOrderFront(nullptr);  // on screen: its views draw
    platform::set_window_scale(window_, scale);

    options_.push_back({LV2_OPTIONS_INSTANCE, 0,
                        map(this, "http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId"),
                        sizeof(int64_t), map(this, LV2_ATOM__Long), &transient_id_});
    options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    const LV2_Feature parent = {LV2_UI__parent, window_->contentView()};
    const LV2_Feature resize = {LV2_UI__resize, &resize_};
    const LV2_Feature touch = {LV2_UI__touch, &touch_};
    const LV2_Feature urid_map = {LV2_URID__map, &map_};
    const LV2_Feature options = {LV2_OPTIONS__options, options_.data()};
    const LV2_Feature* features[] = {&parent, &resize, &touch, &urid_map, &options, nullptr};

    desc_ = lv2ui_descriptor(0);
    handle_ = desc_->instantiate(desc_, QUILLON_PLUGIN_URI, "/nowhere/", on_write, this, &widget_,
                                 features);
    if (!handle_) return;
    instance = static_cast<GlUiInstance*>(handle_);
    idle_ = static_cast<const LV2UI_Idle_Interface*>(desc_->extension_data(LV2_UI__idleInterface));
  }

  ~EditorRig() {
    if (handle_) desc_->cleanup(handle_);
    for (const auto& [port, held] : grabbed_)
      require(!held, "a port left grabbed after the editor closed");
    window_->close();
    window_->release();
    platform::run_turn();  // drops what the closed window still had queued
  }

  EditorRig(const EditorRig&) = delete;
  EditorRig& operator=(const EditorRig&) = delete;

  void port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    desc_->port_event(handle_, port, size, format, buffer);
  }

  // One tick of a host's UI timer: idle, then a turn of the run loop.
  void tick() {
    idle_->idle(handle_);
    platform::run_turn();
  }

  // Queues an event at (x, y) of the editor's view (origin top left, y down).
  void post(NSEventType type, double x, double y, int button = 0, NSUInteger modifiers = 0,
            double dx = 0, double dy = 0) {
    const platform::EventFields e =
        view_event(static_cast<NSView*>(widget_), type, x, y, button, modifiers, dx, dy);
    platform::post_event(window_, e);
  }

  // The user resizes the host's window.
  void resize_window(double w, double h) {
    window_->setContentSize({w, h});
    static_cast<NSView*>(widget_)->setFrameSize({w, h});
  }

  NSSize view_size() const { return static_cast<NSView*>(widget_)->frame().size; }

  // The view's size when the editor was opened (at the last snapshot).
  NSSize natural_view_size() const { return fresh_view_; }

  // The centre of dial k in view coordinates.
  void dial_centre(uint32_t k, double* x, double* y) const {
    dial_point_in_view(instance, k, x, y);
  }

  // Every dial holds a finite position on its grid inside 0 .. 1 and a
  // polarity state of 0 or 1; every write since the last check is one float
  // in format 0 to a gain port, a gain between -2 and 2.
  void check() {
    for (uint32_t k = 0; k < GAIN_DIAL_COUNT; ++k) check_dial(k);
    for (const Write& w : writes) {
      require(w.port >= 48 && w.port < 624 && w.size == sizeof(float) && w.protocol == 0,
              "a malformed write");
      require(std::isfinite(w.value) && std::fabs(w.value) <= 2.0f,
              "a written gain outside -2 .. 2");
    }
    writes.clear();
  }

  // Records the state of every dial and of the view, for settle.
  void snapshot() {
    fresh_dials_.resize(GAIN_DIAL_COUNT);
    for (uint32_t k = 0; k < GAIN_DIAL_COUNT; ++k) fresh_dials_[k] = *instance->panel->dials[k];
    fresh_view_ = view_size();
    fresh_content_w_ = instance->content_w;
    fresh_content_h_ = instance->content_h;
  }

  // Brings the editor back to its snapshot between two inputs: lets go of
  // every button, moves the pointer away, checks, picks "100%" in the
  // "GUI Scaling" menu as a user would when the menu is open or another
  // user scale is in force, gives the window its size back and puts back
  // each dial that differs (all its fields, as a new dial has them), to be
  // redrawn on the next tick; with the dials fresh, the grab and hover are
  // dropped as a new editor has none. False when the editor is in a state
  // that only a new one undoes.
  bool settle() {
    let_go();
    if (instance->root->events_blocked || instance->user_scale != 1.0f ||
        instance->root->scale != 1.0f)
      pick_unity_scale();
    if (instance->root->events_blocked || instance->overlay_draw || instance->user_scale != 1.0f ||
        instance->root->scale != 1.0f || instance->content_w != fresh_content_w_ ||
        instance->content_h != fresh_content_h_)
      return false;
    const NSSize size = view_size();
    if (size.width != fresh_view_.width || size.height != fresh_view_.height)
      resize_window(fresh_view_.width, fresh_view_.height);
    for (uint32_t k = 0; k < GAIN_DIAL_COUNT; ++k) {
      Dial* d = instance->panel->dials[k];
      if (std::memcmp(d, &fresh_dials_[k], sizeof(Dial)) == 0) continue;
      *d = fresh_dials_[k];
      widget_request_redraw(d->widget, 0, 0, int32_t(d->widget->rect.width),
                            int32_t(d->widget->rect.height));
    }
    instance->grab = nullptr;
    instance->hover = nullptr;
    writes.clear();
    touches = 0;
    grabbed_.clear();
    return true;
  }

  // The end of an input: lets go of every button, moves the pointer onto
  // the heading (off every dial) when that lies in the view, so that the
  // view sees the move, then away, has a turn of the run loop deliver it all
  // (without the idle call: what it changes is drawn at the next tick), and
  // checks, the touch gestures included: with the pointer seen off every
  // dial, every one has ended.
  void let_go() {
    // A turn first, so that a resize since the last one has reached the
    // view's tracking area: the moves below cross the view as it is now.
    platform::run_turn();
    for (int button = 0; button < 3; ++button) {
      static const NSEventType up[] = {NSEventTypeLeftMouseUp, NSEventTypeRightMouseUp,
                                       NSEventTypeOtherMouseUp};
      post(up[button], -10000, -10000, button);
    }
    post(NSEventTypeFlagsChanged, 0, 0);
    double x = 0, y = 0;
    const bool in_view = heading_centre(&x, &y);
    if (in_view) post(NSEventTypeMouseMoved, x, y);
    post(NSEventTypeMouseMoved, -10000, -10000);
    platform::run_turn();
    check();
    check_touches(true);
  }

  // Picks "100%" in the "GUI Scaling" menu, in the centre of its cell
  // (column 1, row 1 of the 9 x 5 grid), first opening the menu with a right
  // press on the heading (which takes no press of its own) when another user
  // scale is in force; then gives the editor the two displays it needs: one
  // lays out anew and has the view resized, the next draws at the new size.
  void pick_unity_scale() {
    if (!instance->root->events_blocked && instance->user_scale != 1.0f) {
      double x = 0, y = 0;
      if (!heading_centre(&x, &y)) return;
      post(NSEventTypeRightMouseDown, x, y, 1);
      post(NSEventTypeRightMouseUp, x, y, 1);
      platform::run_turn();
      if (!instance->root->events_blocked) return;
    }
    if (instance->root->events_blocked) {
      const double x =
          1.5 * instance->content_w / 9.0 / instance->pointer_scale + instance->viewport_x;
      const double y =
          1.5 * instance->content_h / 5.0 / instance->pointer_scale + instance->viewport_y;
      post(NSEventTypeLeftMouseDown, x, y);
      post(NSEventTypeLeftMouseUp, x, y);
      post(NSEventTypeMouseMoved, -10000, -10000);
    }
    tick();
    tick();
  }

  // The heading's centre in view coordinates; false when it lies outside
  // the view (the window made smaller than the letterboxed content).
  bool heading_centre(double* x, double* y) const {
    const Widget* heading = instance->panel->heading->widget;
    const double hx =
        (heading->abs_rect.x + heading->abs_rect.width / 2) / instance->pointer_scale +
        instance->viewport_x;
    const double hy =
        (heading->abs_rect.y + heading->abs_rect.height / 2) / instance->pointer_scale +
        instance->viewport_y;
    *x = hx;
    *y = hy;
    const NSSize size = view_size();
    return hx > 0 && hx < size.width && hy > 0 && hy < size.height;
  }

  // Touch gestures, beyond what the host model checks at every call: only
  // the dial that holds the pointer grab may be dragging; a port is held
  // only for the dial that holds the grab (pressed, its release not yet
  // seen) or for the hover dial after scrolling over it (until the pointer
  // leaves it). With `pointer_gone` the pointer has left the view, which
  // ends every scroll gesture. (A press that the platform sent nowhere can
  // leave a grab that no release reaches, as no real pointer can.)
  void check_touches(bool pointer_gone) const {
    for (uint32_t k = 0; k < GAIN_DIAL_COUNT; ++k) {
      const Dial* d = instance->panel->dials[k];
      const bool grabbing = instance->grab == d->widget;
      require(!d->is_dragging || grabbing, "a dial left dragging");
      auto held = grabbed_.find(d->touch_port);
      const bool open = held != grabbed_.end() && held->second;
      require(open == (d->touch_active || d->press_touch_active),
              "the host's flag and the dial's gesture differ");
      const bool scrolling = d->touch_active && instance->hover == d->widget && !pointer_gone;
      require(!open || (grabbing && d->press_touch_active) || scrolling,
              "a touch gesture left open");
    }
  }

  // The dial part of check, for dial k alone.
  void check_dial(uint32_t k) const {
    const Dial* d = instance->panel->dials[k];
    const float v = d->value;
    require(std::isfinite(v), "a dial value that is not finite");
    require(v >= d->lower && v <= d->upper, "a dial value outside its range");
    require(v == d->lower + std::rint((v - d->lower) / d->step) * d->step,
            "a dial value off its grid");
    require(d->toggle_state >= 0 && d->toggle_state <= 1, "a polarity state other than 0 or 1");
  }

  GlUiInstance* instance = nullptr;
  std::vector<Write> writes;
  long touches = 0;

 private:
  // The host model: one grabbed flag per port. A dial writes only while its
  // port is grabbed, but for the middle button's routing of a row, whose
  // writes are no gesture.
  static void on_write(void* controller, uint32_t port, uint32_t size, uint32_t protocol,
                       const void* buffer) {
    EditorRig* rig = static_cast<EditorRig*>(controller);
    float value = NAN;
    if (size == sizeof value && buffer) std::memcpy(&value, buffer, sizeof value);
    rig->writes.push_back({port, size, protocol, value});
    const NSEvent* e = NSApplication::sharedApplication()->currentEvent();
    const bool routing = e && e->type() == NSEventTypeOtherMouseDown && e->buttonNumber() == 2;
    require(routing || rig->grabbed_[port], "a write while the port is released");
  }
  static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = static_cast<EditorRig*>(handle)->urids_;
    auto found = ids.find(uri);
    if (found != ids.end()) return found->second;
    return ids[uri] = LV2_URID(ids.size() + 1);
  }
  static int on_resize(LV2UI_Feature_Handle handle, int w, int h) {
    EditorRig* rig = static_cast<EditorRig*>(handle);
    rig->window_->setContentSize({double(w), double(h)});
    if (rig->widget_) static_cast<NSView*>(rig->widget_)->setFrameSize({double(w), double(h)});
    return 0;
  }
  static void on_touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    EditorRig* rig = static_cast<EditorRig*>(handle);
    rig->touches++;
    bool& held = rig->grabbed_[port];
    require(!grabbed || !held, "a touch start while the port is grabbed");
    require(grabbed || held, "a touch end while the port is released");
    held = grabbed;
  }

  int64_t transient_id_;
  NSWindow* window_ = nullptr;
  const LV2UI_Descriptor* desc_ = nullptr;
  LV2UI_Handle handle_ = nullptr;
  LV2UI_Widget widget_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  std::map<std::string, LV2_URID> urids_;
  LV2_URID_Map map_ = {this, map};
  LV2UI_Resize resize_ = {this, on_resize};
  LV2UI_Touch touch_ = {this, on_touch};
  std::vector<LV2_Options_Option> options_;
  std::map<uint32_t, bool> grabbed_;  // the host's flag of each port
  std::vector<Dial> fresh_dials_;
  NSSize fresh_view_ = {0, 0};
  int32_t fresh_content_w_ = 0, fresh_content_h_ = 0;
};
