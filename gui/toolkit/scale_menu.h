// The "GUI Scaling" menu: a veil over the whole content with a title and
// eight buttons, 100% to 200%, on a grid of 9 columns by 5 rows of equal
// cells. A secondary click where no widget takes presses opens it; a click in
// a button's cell stores the factor as the instance's user_scale and closes
// it, and the next display applies the factor.
//
// The menu is open exactly when the root's events_blocked is set and the
// instance's overlay_draw is scale_menu_draw; only root_press changes either.
#pragma once

#include <cairo.h>

#include "widget.h"

// The root's on_press, with the event in root coordinates. Closed menu:
// forwards the press to the child under the pointer and returns its grab;
// a secondary press that no widget takes, over no widget or over an innermost
// widget without a press handler, opens the menu. Open menu: a press in a
// button's cell picks that factor and closes the menu; any other press does
// nothing. Returns none whenever the menu handled the press.
Widget* root_press(Widget* root, const WidgetEvent* event);

// The overlay: veil, title and buttons over `area`, the whole content in
// root coordinates. The root argument is not used.
void scale_menu_draw(Widget* root, cairo_t* cr, cairo_rectangle_t* area);
