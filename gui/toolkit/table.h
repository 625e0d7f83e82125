// The table: a grid container whose children are attached to blocks of
// whole rows and columns, each with its own padding. Measure works out
// every line's need in attach order; layout shares out spare space among
// stretchable lines, places each child in its block and centres the grid.
// There is no spacing between lines and no border.
#pragma once

#include <cstdint>

#include "widget.h"

// Bits of a cell's option sets.
enum : int32_t {
  TABLE_EXPAND = 1,  // the block's lines may stretch
  TABLE_FILL = 2,    // a container child gets at least the block's inner size
};

struct TableCell {
  Widget* widget;  // not owned
  int32_t col_begin;
  int32_t col_end;  // one past the last column
  int32_t row_begin;
  int32_t row_end;  // one past the last row
  int32_t pad_x;    // on the left and on the right
  int32_t pad_y;    // on the top and at the bottom
  int32_t opts_x;   // TABLE_* bits
  int32_t opts_y;
};

// One row or one column: columns use the _w fields, rows the _h ones.
struct TableLine {
  int32_t need_w;
  int32_t need_h;
  bool stretch_w;
  bool stretch_h;
  int32_t give_w;  // need + spare
  int32_t give_h;
  int32_t spare;  // this line's share of the spare space
};

// The table's private record. Every container record begins with `uniform`
// then `grows`.
struct TableLayout {
  bool uniform;  // always false; unused
  bool grows;    // read by a box holding the table
  uint32_t row_count;
  uint32_t col_count;
  uint32_t cell_count;
  TableCell* cells;     // cell_count cells, in attach order
  TableLine* row_info;  // row_count lines
  TableLine* col_info;  // col_count lines
};

// A new table of rows × cols lines and no cells, or none when memory runs
// out. Slots: container drawing and all four forwarders, table measure and
// layout.
Widget* table_new(uint32_t rows, uint32_t cols);

// Attach `child` to columns left .. right-1 and rows top .. bottom-1 with
// the given padding on each side; the table grows to hold the block. A
// block with a negative begin, or a begin past its end, is refused. Returns
// false, changing nothing, when refused or out of memory.
bool table_add_child(Widget* table, Widget* child, int32_t left, int32_t right, int32_t top,
                     int32_t bottom, int32_t pad_x, int32_t pad_y);

// Work out every line's need and report the grid's size, which is also left
// in the table's rect for the layout that follows.
void table_measure(Widget* table, int32_t* width, int32_t* height);

// Lay out at (width, height); must follow a measure.
void table_layout(Widget* table, int32_t width, int32_t height);

// Release the cells, lines, record and widget (none is fine); not the children.
void table_free(Widget* table);
