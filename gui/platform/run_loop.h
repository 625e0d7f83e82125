// The run-loop driver and the platform's settings for tests.
//
// On macOS the host's application runs the loop that delivers events, size
// changes and drawing; here whoever hosts the views (a test, the test host, the
// preview tool) drives it through these functions. The settings replace what
// the machine would answer (kernel release, clock, …) so that tests can put
// the layer into each state the editor must handle.
#pragma once

#include <functional>

#include "darwin.h"

namespace platform {

// ---- Settings -----------------------------------------------------------

// The text that sysctlbyname answers for "kern.osrelease" (copied).
void set_kernel_release(const char *text);
// Makes every later "kern.osrelease" query fail, until the next setting.
void fail_kernel_release_query();
// Back to the running kernel's release (uname's release field).
void use_running_kernel_release();
// How many times "kern.osrelease" has been asked for since the last reset.
int kernel_release_queries();

// Replaces the Mach clock's source; an empty function restores the monotonic
// clock. The replacement is called once per clock_get_time.
void set_clock(std::function<mach_timespec_t()> now);
// Clock ports handed out by host_get_clock_service and not yet deallocated.
int clock_ports_held();

// Restores every setting to its default and zeroes the counters.
void reset_settings();

}  // namespace platform
