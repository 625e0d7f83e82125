// Shared between the layer's own source files only; nothing outside
// gui/platform/ includes this.
#pragma once

namespace platform {

void reset_darwin_settings();

}  // namespace platform
