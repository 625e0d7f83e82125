#include "vbox.h"
