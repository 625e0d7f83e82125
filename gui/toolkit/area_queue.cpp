#include "area_queue.h"
#include "gl_ui_instance.h"
