// A small byte ring of areas to redraw on the next display, ahead of the
// dirty rectangle. Each entry is one widget and a rectangle in that widget's
// coordinates; drawing it calls only that widget's draw handler. Labels push,
// the display drains.
#pragma once

#include <cairo.h>
#include <cstddef>
#include <cstdint>

struct GlUiInstance;
struct Widget;

// One queued area: the widget (borrowed) and the area in its coordinates.
// It takes AREA_QUEUE_ENTRY_BYTES of the ring: the reference, then four doubles.
struct QueuedArea {
  Widget* widget;
  cairo_rectangle_t rect;
};

struct AreaQueue {
  uint8_t* bytes;    // the ring, `capacity` bytes, not cleared
  size_t read_pos;   // byte position of the oldest entry
  size_t write_pos;  // byte position of the next entry
  size_t capacity;   // ring size in bytes
};

// The editor's ring: 48 entries of room, of which 47 can be held at once
// because a push needs more than one entry's worth of free bytes.
constexpr size_t AREA_QUEUE_CAPACITY = 1920;
constexpr size_t AREA_QUEUE_ENTRY_BYTES = 40;
static_assert(sizeof(QueuedArea) == AREA_QUEUE_ENTRY_BYTES,
              "an entry is a reference and four doubles");

// An empty queue of `capacity` bytes, or none when memory runs out (nothing
// is left allocated then). Released with area_queue_free.
AreaQueue* area_queue_new(size_t capacity);
// Release the buffer, then the record (none is fine).
void area_queue_free(AreaQueue* queue);

// Free bytes: the whole capacity when empty.
size_t area_queue_space(const AreaQueue* queue);
// Number of whole entries waiting.
size_t area_queue_count(const AreaQueue* queue);

// Queue one area of `widget` in the instance's ring. When 40 free bytes or
// fewer remain, the area (truncated to integers) goes to
// widget_request_redraw instead. Either way the instance's view is asked for
// a redisplay. The instance must have a view and a queue.
void area_queue_push(GlUiInstance* instance, Widget* widget, cairo_rectangle_t rect);

// Take the oldest entry. The caller counts the entries first (area_queue_count)
// and pops no more than that.
QueuedArea area_queue_pop(AreaQueue* queue);

// Drop every waiting entry.
void area_queue_clear(AreaQueue* queue);
