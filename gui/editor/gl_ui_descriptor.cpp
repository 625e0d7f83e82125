// The editor module's LV2 entry points: the UI descriptor, instantiation
// (host features, the UI instance, the gain panel, the first layout and the
// OpenGL view inside the host's parent view), cleanup, the extension query
// and the idle call, and the host's port events. The panel makes every
// write to the host; the rendering host answers the view's callbacks.
#include "gl_ui_descriptor.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "area_queue.h"
#include "gain_dial.h"
#include "gain_panel.h"
#include "gl_ui.h"
#include "gl_ui_instance.h"
#include "quillon_uris.h"
#include "view.h"

namespace {

// The option property through which hosts name the window that the editor's
// window should stay above.
constexpr const char* transient_window_id_uri =
    "http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId";

// Reads the transient window id out of the host's options: the last entry
// for the property, in the instance context, typed atom:Long.
int64_t transient_window_id(const LV2_URID_Map* map, const LV2_Options_Option* options) {
  const LV2_URID atom_long = map->map(map->handle, LV2_ATOM__Long);
  const LV2_URID property = map->map(map->handle, transient_window_id_uri);
  int64_t id = 0;
  for (const LV2_Options_Option* o = options; o->key != 0; ++o)
    if (o->key == property && o->context == LV2_OPTIONS_INSTANCE && o->type == atom_long &&
        o->value)
      id = *static_cast<const int64_t*>(o->value);
  return id;
}

void gl_ui_free(LV2UI_Handle handle);

// Builds the editor. Returns none, after releasing everything it made, when
// memory runs out, when the host gives no parent view or when the view
// cannot be made.
LV2UI_Handle gl_ui_new(const LV2UI_Descriptor*, const char*, const char*,
                       LV2UI_Write_Function write_function, LV2UI_Controller controller,
                       LV2UI_Widget* widget, const LV2_Feature* const* features) {
  GlUiInstance* instance = static_cast<GlUiInstance*>(calloc(1, sizeof(GlUiInstance)));
  if (!instance) {
    fputs("fennik: out of memory.\n", stderr);
    return nullptr;
  }
  instance->keep_above = true;
  instance->user_scale = 1.0f;

  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  if (features) {
    for (const LV2_Feature* const* f = features; *f; ++f) {
      if (!strcmp((*f)->URI, LV2_UI__parent))
        instance->parent_view = static_cast<NSView*>((*f)->data);
      else if (!strcmp((*f)->URI, LV2_UI__resize))
        instance->host_resize = static_cast<const LV2UI_Resize*>((*f)->data);
      else if (!strcmp((*f)->URI, LV2_URID__map))
        map = static_cast<const LV2_URID_Map*>((*f)->data);
      else if (!strcmp((*f)->URI, LV2_OPTIONS__options))
        options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
  }
  if (map && options) instance->transient_parent_id = transient_window_id(map, options);

  if (instance->transient_parent_id != 0) instance->keep_above = false;
  if (const char* on_top = getenv("Q97_ON_TOP")) instance->keep_above = atoi(on_top) != 0;

  if (!instance->parent_view && !instance->toplevel_owner) {
    fputs("error: No parent window provided.\n", stderr);
    free(instance);
    return nullptr;
  }

  instance->area_queue = area_queue_new(AREA_QUEUE_CAPACITY);
  if (!instance->area_queue) {
    free(instance);
    return nullptr;
  }
  GainPanel* panel = gain_panel_new(instance, features, write_function, controller);
  if (!panel) {
    gl_ui_free(instance);
    return nullptr;
  }
  instance->panel = panel;
  instance->root = panel->root;
  Widget* root = instance->root;
  if (!root || !root->on_draw || !root->on_measure) {
    gl_ui_free(instance);
    return nullptr;
  }

  // The first layout, at scale 1.
  tree_set_scale(root, root->scale);
  root->on_measure(root, &instance->content_w, &instance->content_h);
  if (root->on_allocate) root->on_allocate(root, instance->content_w, instance->content_h);
  tree_update_geometry(root, true);

  instance->viewport_x = 0;
  instance->viewport_y = 0;
  instance->pointer_scale = 1.0f;
  instance->dirty_rect = {0, 0, double(instance->content_w), double(instance->content_h)};

  int32_t default_w = instance->content_w, default_h = instance->content_h;
  if (root->on_default_size) root->on_default_size(root, &default_w, &default_h);

  const char* title =
      instance->toplevel_owner ? instance->toplevel_owner->title : QUILLON_PLUGIN_URI;
  instance->view = view_new(instance->toplevel_owner ? nullptr : instance->parent_view, title,
                            instance->content_w, instance->content_h, default_w, default_h, true,
                            instance->keep_above, instance->transient_parent_id);
  if (!instance->view) {
    gl_ui_free(instance);
    return nullptr;
  }
  PaneViewImpl* view = instance->view;
  view_set_user_data(view, instance);
  view_set_on_display(view, gl_ui_on_display);
  view_set_on_reshape(view, gl_ui_on_reshape);
  view_set_on_resize(view, gl_ui_on_resize);
  view_set_on_spare(view, gl_ui_on_spare);
  // Crossings always: leaving the view ends the hover, whatever the root handles.
  view_set_on_crossing(view, gl_ui_on_crossing);
  if (root->on_motion) view_set_on_motion(view, gl_ui_on_motion);
  if (root->on_press || root->on_release) view_set_on_button(view, gl_ui_on_button);
  if (root->on_scroll) view_set_on_scroll(view, gl_ui_on_scroll);
  if (instance->toplevel_owner) {
    view_set_on_close(view, gl_ui_on_close);
    instance->host_resize = nullptr;
  }

  if (instance->host_resize)
    instance->host_resize->ui_resize(instance->host_resize->handle, instance->content_w,
                                     instance->content_h);
  if (root->on_default_size) {
    root->on_default_size(root, &instance->content_w, &instance->content_h);
    instance->host_resize = nullptr;
  }
  *widget = view_native_handle(view);
  return instance;
}

void delete_texture(void* data) { glDeleteTextures(1, &static_cast<GlUiInstance*>(data)->texture); }

// Releases the instance and everything it owns, in reverse order of use:
// texture, cairo context, view, canvas, pixel buffer, panel, area queue.
// First every gesture still open on a dial ends, so that the host is not
// left holding a port of a closed editor. The texture is deleted in the
// view's own context, which the host need not have current when it cleans up.
void gl_ui_free(LV2UI_Handle handle) {
  GlUiInstance* instance = static_cast<GlUiInstance*>(handle);
  if (instance->panel)
    for (Dial* dial : instance->panel->dials)
      if (dial) dial_end_gesture(dial);
  if (instance->texture) view_run_with_context(instance->view, delete_texture, instance);
  if (instance->cairo) cairo_destroy(instance->cairo);
  view_free(instance->view);
  if (instance->canvas) cairo_surface_destroy(instance->canvas);
  free(instance->canvas_pixels);
  if (instance->panel) gain_panel_free(instance->panel);
  area_queue_free(instance->area_queue);
  free(instance);
}

int gl_ui_idle(LV2UI_Handle handle) {
  GlUiInstance* instance = static_cast<GlUiInstance*>(handle);
  view_flush_redisplay(instance->view);
  // Until the first picture, keep asking for one.
  if (!instance->gl_ready) view_request_redisplay(instance->view);
  return 0;
}

const LV2UI_Idle_Interface idle_interface = {gl_ui_idle};

const void* gl_ui_extension_query(const char* uri) {
  return strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle_interface : nullptr;
}

const LV2UI_Descriptor descriptor = {
    QUILLON_UI_URI, gl_ui_new, gl_ui_free, gl_ui_port_update, gl_ui_extension_query,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}

void gl_ui_port_update(LV2UI_Handle handle, uint32_t port_index, uint32_t /*buffer_size*/,
                       uint32_t format, const void* buffer) {
  const GlUiInstance* instance = static_cast<const GlUiInstance*>(handle);
  const uint32_t index = port_index - GAIN_PORT_FIRST;  // wraps round for the audio ports
  if (format != 0 || index >= GAIN_DIAL_COUNT || !buffer || !instance || !instance->panel) return;
  float gain;
  std::memcpy(&gain, buffer, sizeof gain);
  // A NaN has no position and no sign to take: the dial stays as it is.
  if (std::isnan(gain)) return;

  GainPanel* panel = instance->panel;
  Dial* dial = panel->dials[index];
  panel->suppress_writes = true;
  dial_set_value(dial, gain_dial_gain_to_position(gain));
  dial_set_state(dial, gain < 0.0f ? 1 : 0);  // -0 is not negative
  panel->suppress_writes = false;
}
