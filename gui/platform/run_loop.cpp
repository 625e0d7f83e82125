// The run-loop driver and the settings that are not Darwin's.
#include "run_loop.h"

#include "internal.h"

namespace platform {

void reset_settings() { reset_darwin_settings(); }

}  // namespace platform
