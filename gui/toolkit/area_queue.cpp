// The ring of small areas to redraw ahead of the dirty rectangle. It
// counts in bytes; an entry that reaches past the end of the ring is
// written and read in two pieces, so any capacity works, though with the
// editor's 1920 bytes every entry stays whole.
#include "area_queue.h"

#include <cstdlib>
#include <cstring>

#include "gl_ui_instance.h"
#include "pane_view.h"
#include "widget.h"

AreaQueue* area_queue_new(size_t capacity) {
  // A ring of no bytes could not tell empty from full.
  if (capacity == 0) return nullptr;
  AreaQueue* queue = static_cast<AreaQueue*>(calloc(1, sizeof(AreaQueue)));
  uint8_t* bytes = static_cast<uint8_t*>(malloc(capacity));
  if (!queue || !bytes) {
    free(bytes);
    free(queue);
    return nullptr;
  }
  queue->bytes = bytes;
  queue->capacity = capacity;
  return queue;
}

void area_queue_free(AreaQueue* queue) {
  if (!queue) return;
  free(queue->bytes);
  free(queue);
}

size_t area_queue_space(const AreaQueue* queue) {
  if (queue->read_pos == queue->write_pos) return queue->capacity;
  return (queue->read_pos - queue->write_pos + queue->capacity) % queue->capacity;
}

size_t area_queue_count(const AreaQueue* queue) {
  return ((queue->write_pos - queue->read_pos + queue->capacity) % queue->capacity) /
         AREA_QUEUE_ENTRY_BYTES;
}

void area_queue_push(GlUiInstance* instance, Widget* widget, cairo_rectangle_t rect) {
  AreaQueue* queue = instance->area_queue;
  // A push needs more than one entry's worth of free bytes, so a full
  // ring never looks empty; an area that does not fit is drawn through
  // the dirty rectangle instead.
  if (!queue || area_queue_space(queue) - 1 < AREA_QUEUE_ENTRY_BYTES) {
    widget_request_redraw(widget, pane_trunc(rect.x), pane_trunc(rect.y), pane_trunc(rect.width),
                          pane_trunc(rect.height));
  } else {
    const QueuedArea entry = {widget, rect};
    const uint8_t* src = reinterpret_cast<const uint8_t*>(&entry);
    const size_t at_end = queue->capacity - queue->write_pos;
    if (at_end < AREA_QUEUE_ENTRY_BYTES) {
      memcpy(queue->bytes + queue->write_pos, src, at_end);
      memcpy(queue->bytes, src + at_end, AREA_QUEUE_ENTRY_BYTES - at_end);
    } else {
      memcpy(queue->bytes + queue->write_pos, src, AREA_QUEUE_ENTRY_BYTES);
    }
    queue->write_pos = (queue->write_pos + AREA_QUEUE_ENTRY_BYTES) % queue->capacity;
  }
  if (instance->view) view_request_redisplay(instance->view);
}

QueuedArea area_queue_pop(AreaQueue* queue) {
  QueuedArea entry = {nullptr, {0, 0, 0, 0}};
  if (area_queue_count(queue) == 0) return entry;
  uint8_t* dst = reinterpret_cast<uint8_t*>(&entry);
  const size_t at_end = queue->capacity - queue->read_pos;
  if (at_end < AREA_QUEUE_ENTRY_BYTES) {
    memcpy(dst, queue->bytes + queue->read_pos, at_end);
    memcpy(dst + at_end, queue->bytes, AREA_QUEUE_ENTRY_BYTES - at_end);
  } else {
    memcpy(dst, queue->bytes + queue->read_pos, AREA_QUEUE_ENTRY_BYTES);
  }
  queue->read_pos = (queue->read_pos + AREA_QUEUE_ENTRY_BYTES) % queue->capacity;
  return entry;
}

void area_queue_clear(AreaQueue* queue) { queue->read_pos = queue->write_pos; }
