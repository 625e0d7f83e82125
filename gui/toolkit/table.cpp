// The table container: attach children to blocks of lines, measure the
// lines' needs, share out spare space, place and centre.
#include "table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container.h"

static TableLayout* layout_of(Widget* table) { return static_cast<TableLayout*>(table->priv); }

Widget* table_new(uint32_t rows, uint32_t cols) {
  Widget* table = widget_new("tbl");
  TableLayout* layout = static_cast<TableLayout*>(calloc(1, sizeof(TableLayout)));
  // Zero lines need no array; calloc(0) may answer none, which is no failure.
  TableLine* row_info = rows ? static_cast<TableLine*>(calloc(rows, sizeof(TableLine))) : nullptr;
  TableLine* col_info = cols ? static_cast<TableLine*>(calloc(cols, sizeof(TableLine))) : nullptr;
  if (!table || !layout || (rows && !row_info) || (cols && !col_info)) {
    free(col_info);
    free(row_info);
    free(layout);
    widget_free(table);
    return nullptr;
  }
  layout->grows = true;
  layout->row_count = rows;
  layout->col_count = cols;
  layout->row_info = row_info;
  layout->col_info = col_info;
  table->priv = layout;
  table->on_draw = container_draw;
  table->on_measure = table_measure;
  table->on_allocate = table_layout;
  table->on_press = container_forward_press;
  table->on_release = container_forward_release;
  table->on_motion = container_forward_motion;
  table->on_scroll = container_forward_scroll;
  return table;
}

// A copy of `have` items of `size` bytes grown to `count`, the new ones
// cleared; none when memory runs out. The old array is left alone, so the
// caller can still give up without having changed anything.
static void* grown_copy(const void* old, size_t have, size_t count, size_t size) {
  void* copy = malloc(count * size);
  if (!copy) return nullptr;
  if (have) memcpy(copy, old, have * size);
  memset(static_cast<uint8_t*>(copy) + have * size, 0, (count - have) * size);
  return copy;
}

bool table_add_child(Widget* table, Widget* child, int32_t left, int32_t right, int32_t top,
                     int32_t bottom, int32_t pad_x, int32_t pad_y) {
  if (!table || !child) return false;
  // A block must lie at or after line 0 and run forwards; anything else
  // would later be read outside the line arrays.
  if (left < 0 || top < 0 || left > right || top > bottom) return false;
  TableLayout* layout = layout_of(table);
  if (layout->cell_count == UINT32_MAX) return false;

  // Every allocation first, into new arrays, and the table changed only
  // once all of them succeeded: running out of memory leaves the table and
  // the child as they were, with nothing extra allocated.
  const uint32_t cols = static_cast<uint32_t>(right) > layout->col_count
                            ? static_cast<uint32_t>(right)
                            : layout->col_count;
  const uint32_t rows = static_cast<uint32_t>(bottom) > layout->row_count
                            ? static_cast<uint32_t>(bottom)
                            : layout->row_count;
  TableLine* col_info = nullptr;
  TableLine* row_info = nullptr;
  TableCell* cells = static_cast<TableCell*>(grown_copy(layout->cells, layout->cell_count,
                                                        static_cast<size_t>(layout->cell_count) + 1,
                                                        sizeof(TableCell)));
  if (cols > layout->col_count)
    col_info = static_cast<TableLine*>(
        grown_copy(layout->col_info, layout->col_count, cols, sizeof(TableLine)));
  if (rows > layout->row_count)
    row_info = static_cast<TableLine*>(
        grown_copy(layout->row_info, layout->row_count, rows, sizeof(TableLine)));
  if (!cells || (cols > layout->col_count && !col_info) ||
      (rows > layout->row_count && !row_info) || !widget_add_child(table, child)) {
    free(row_info);
    free(col_info);
    free(cells);
    return false;
  }

  if (bool* grows = container_grows(child)) *grows = false;
  child->pack_flags = WIDGET_PACK_FILL;
  if (col_info) {
    free(layout->col_info);
    layout->col_info = col_info;
    layout->col_count = cols;
  }
  if (row_info) {
    free(layout->row_info);
    layout->row_info = row_info;
    layout->row_count = rows;
  }
  free(layout->cells);
  layout->cells = cells;
  layout->cells[layout->cell_count++] = {child, left, right, top, bottom, pad_x, pad_y, 0, 0};
  return true;
}

// Sizes in the table are int32; a sum or difference of them is taken in 64
// bits and saturated back, so that extreme sizes stay at the ends of the
// range instead of wrapping.
static int32_t saturated(int64_t v) { return pane_trunc(static_cast<double>(v)); }

// Sums over the lines [begin, end) of one field, saturated.
static int32_t sum_lines(const TableLine* lines, int32_t begin, int32_t end,
                         int32_t TableLine::*field) {
  int64_t sum = 0;
  for (int32_t i = begin; i < end; i++) sum = saturated(sum + lines[i].*field);
  return static_cast<int32_t>(sum);
}

// Share `amount` over `n` lines as whole numbers that add up to it: the k-th
// share is rint((k + 1)·q) − rint(k·q), q = amount / n, all in single
// precision with halves to even (saturated when it leaves the int32 range).
static int32_t line_share(float q, int32_t k) {
  return pane_trunc(rintf(static_cast<float>(k + 1) * q) - rintf(static_cast<float>(k) * q));
}

// A size with its padding on both sides added, or taken off: size ± 2·pad,
// saturated.
static int32_t padded(int32_t size, int32_t pad) {
  return saturated(static_cast<int64_t>(size) + 2 * static_cast<int64_t>(pad));
}
static int32_t unpadded(int32_t size, int32_t pad) {
  return saturated(static_cast<int64_t>(size) - 2 * static_cast<int64_t>(pad));
}

// Grow the lines of one block by the part of `want` they do not yet have.
static void measure_block(TableLine* lines, int32_t begin, int32_t end, int32_t want, bool expand,
                          int32_t TableLine::*need, bool TableLine::*stretch) {
  const int32_t have = sum_lines(lines, begin, end, need);
  const int32_t extra = want > have ? saturated(static_cast<int64_t>(want) - have) : 0;
  const int32_t n = end - begin;
  if (n <= 0) return;
  const float q = static_cast<float>(extra) / static_cast<float>(n);
  for (int32_t k = 0; k < n; k++) {
    lines[begin + k].*need =
        saturated(static_cast<int64_t>(lines[begin + k].*need) + line_share(q, k));
    if (!expand) lines[begin + k].*stretch = false;
  }
}

// Asks a shown cell's child for its size and answers true; answers false,
// asking nothing, when the child is hidden.
static bool measure_if_shown(const TableCell* cell, int32_t* cw, int32_t* ch) {
  Widget* child = cell->widget;
  if (child->is_hidden) return false;
  *cw = *ch = 0;
  if (child->on_measure) child->on_measure(child, cw, ch);
  return true;
}

// The final size of a cell's block: the sum of its lines' `give`.
static void block_size(const TableLayout* layout, const TableCell* cell, int32_t* w, int32_t* h) {
  *w = sum_lines(layout->col_info, cell->col_begin, cell->col_end, &TableLine::give_w);
  *h = sum_lines(layout->row_info, cell->row_begin, cell->row_end, &TableLine::give_h);
}

void table_measure(Widget* table, int32_t* width, int32_t* height) {
  TableLayout* layout = layout_of(table);
  const TableLine fresh = {0, 0, true, true, 0, 0, 0};
  for (uint32_t i = 0; i < layout->row_count; i++) layout->row_info[i] = fresh;
  for (uint32_t i = 0; i < layout->col_count; i++) layout->col_info[i] = fresh;

  // Strictly in attach order: each child adds only what the lines it
  // spans still lack.
  for (uint32_t i = 0; i < layout->cell_count; i++) {
    const TableCell* cell = &layout->cells[i];
    int32_t cw, ch;
    if (!measure_if_shown(cell, &cw, &ch)) continue;
    measure_block(layout->col_info, cell->col_begin, cell->col_end, padded(cw, cell->pad_x),
                  cell->opts_x & TABLE_EXPAND, &TableLine::need_w, &TableLine::stretch_w);
    measure_block(layout->row_info, cell->row_begin, cell->row_end, padded(ch, cell->pad_y),
                  cell->opts_y & TABLE_EXPAND, &TableLine::need_h, &TableLine::stretch_h);
    cell->widget->rect.width = cw;
    cell->widget->rect.height = ch;
  }

  *width =
      sum_lines(layout->col_info, 0, static_cast<int32_t>(layout->col_count), &TableLine::need_w);
  *height =
      sum_lines(layout->row_info, 0, static_cast<int32_t>(layout->row_count), &TableLine::need_h);
  table->rect = {0, 0, static_cast<double>(*width), static_cast<double>(*height)};
}

// Share the room beyond the request over the lines that need something and
// may stretch, in order; then every line's final size is need + spare.
static void share_spare(TableLine* lines, uint32_t count, int32_t given, double requested,
                        int32_t TableLine::*need, bool TableLine::*stretch,
                        int32_t TableLine::*give) {
  for (uint32_t i = 0; i < count; i++) lines[i].spare = 0;
  if (given > requested) {
    int32_t n = 0;
    for (uint32_t i = 0; i < count; i++)
      if (lines[i].*need != 0 && lines[i].*stretch) n++;
    if (n > 0) {
      const float q = static_cast<float>((given - requested) / n);
      int32_t j = 0;
      for (uint32_t i = 0; i < count; i++)
        if (lines[i].*need != 0 && lines[i].*stretch) lines[i].spare = line_share(q, j++);
    }
  }
  for (uint32_t i = 0; i < count; i++)
    lines[i].*give = saturated(static_cast<int64_t>(lines[i].*need) + lines[i].spare);
}

void table_layout(Widget* table, int32_t width, int32_t height) {
  TableLayout* layout = layout_of(table);
  TableLine* cols = layout->col_info;
  TableLine* rows = layout->row_info;
  const double want_w = table->rect.width, want_h = table->rect.height;

  if (want_h > height || want_w > width)
    printf(" !!! table size request error. want %.1fx%.1f got %dx%d\n", want_w, want_h, width,
           height);

  share_spare(rows, layout->row_count, height, want_h, &TableLine::need_h, &TableLine::stretch_h,
              &TableLine::give_h);
  share_spare(cols, layout->col_count, width, want_w, &TableLine::need_w, &TableLine::stretch_w,
              &TableLine::give_w);

  // Sizing: containers are allocated their block (at least, with fill);
  // every child is checked against its block.
  for (uint32_t i = 0; i < layout->cell_count; i++) {
    const TableCell* cell = &layout->cells[i];
    Widget* child = cell->widget;
    int32_t cw, ch, block_w, block_h;
    if (!measure_if_shown(cell, &cw, &ch)) continue;
    block_size(layout, cell, &block_w, &block_h);
    if (child->on_allocate) {
      if ((cell->opts_x & TABLE_FILL) && unpadded(block_w, cell->pad_x) > cw)
        cw = unpadded(block_w, cell->pad_x);
      if ((cell->opts_y & TABLE_FILL) && unpadded(block_h, cell->pad_y) > ch)
        ch = unpadded(block_h, cell->pad_y);
      child->on_allocate(child, cw, ch);
      cw = pane_trunc(child->rect.width);
      ch = pane_trunc(child->rect.height);
    } else {
      // Only for the check: such a child keeps its measured size.
      cw = saturated(static_cast<int64_t>(cw) +
                     sum_lines(cols, cell->col_begin, cell->col_end, &TableLine::spare));
      ch = saturated(static_cast<int64_t>(ch) +
                     sum_lines(rows, cell->row_begin, cell->row_end, &TableLine::spare));
    }
    if (padded(cw, cell->pad_x) > block_w)
      printf("TABLE child %d WIDTH %d > %d\n", static_cast<int32_t>(i), cw, block_w);
    if (padded(ch, cell->pad_y) > block_h)
      printf("TABLE child %d HEIGHT %d > %d \n", static_cast<int32_t>(i), ch, block_h);
  }

  // Placing: align each child in its padded block, and find the extent.
  int32_t max_x = 0, max_y = 0;
  for (uint32_t i = 0; i < layout->cell_count; i++) {
    const TableCell* cell = &layout->cells[i];
    Widget* child = cell->widget;
    if (child->is_hidden) continue;
    cairo_rectangle_t* r = &child->rect;
    int32_t block_w, block_h;
    block_size(layout, cell, &block_w, &block_h);
    const int32_t x0 = sum_lines(cols, 0, cell->col_begin, &TableLine::give_w);
    const int32_t y0 = sum_lines(rows, 0, cell->row_begin, &TableLine::give_h);

    if (cell->pad_x > 0 && 2.0 * cell->pad_x + r->width > block_w)
      printf("!!!! Table Padding:%d + cell %.0f < widget-width %d\n", cell->pad_x, r->width,
             block_w);
    if (cell->pad_y > 0 && 2.0 * cell->pad_y + r->height > block_h)
      printf("!!!! Table Padding:%d + cell %.0f < widget-height %d\n", cell->pad_y, r->height,
             block_h);

    const int32_t inner_w = unpadded(block_w, cell->pad_x);
    const int32_t inner_h = unpadded(block_h, cell->pad_y);
    if (child->on_place) {
      child->on_place(child, inner_w, inner_h);
    } else {
      // Centred by default; a child larger than its block gets a
      // negative offset.
      r->x = nearbyint(child->halign * (inner_w - r->width));
      r->y = nearbyint(child->valign * (inner_h - r->height));
    }
    r->x += static_cast<double>(x0) + cell->pad_x;
    r->y += static_cast<double>(y0) + cell->pad_y;

    if (r->x + r->width + cell->pad_x > max_x) max_x = pane_trunc(r->x + r->width + cell->pad_x);
    if (r->y + r->height + cell->pad_y > max_y) max_y = pane_trunc(r->y + r->height + cell->pad_y);

    if (child->needs_redraw)
      widget_request_redraw(child, 0, 0, pane_trunc(r->width), pane_trunc(r->height));
  }

  // A grid smaller than the allocation is centred in it; one that
  // overflows stays where it was put.
  if (max_x > width || max_y > height) {
    printf("TABLE OVERFLOW total %dx%d  (given: %dx%d)\n", max_x, max_y, width, height);
  } else if (layout->cell_count > 0 && (max_x < width || max_y < height)) {
    const double dx = floor((width - max_x) / 2.0);
    const double dy = floor((height - max_y) / 2.0);
    for (uint32_t i = 0; i < layout->cell_count; i++) {
      Widget* child = layout->cells[i].widget;
      if (child->is_hidden) continue;
      child->rect.x += dx;
      child->rect.y += dy;
    }
  }

  table->rect = {0, 0, static_cast<double>(width), static_cast<double>(height)};
}

void table_free(Widget* table) {
  if (!table) return;
  TableLayout* layout = layout_of(table);
  if (layout) {
    free(layout->cells);
    free(layout->row_info);
    free(layout->col_info);
    free(layout);
  }
  widget_free(table);
}
