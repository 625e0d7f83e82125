// Darwin: the kernel's named values and the Mach system clock, under the names
// and with the shapes the editor calls them by.
//
// `sysctlbyname` answers one name, "kern.osrelease": the kernel release text
// (by default the running kernel's; a test may replace it or make the query
// fail, see run_loop.h). The Mach clock reads CLOCK_MONOTONIC (or a clock a
// test put in its place); the clock port must be given back with
// `mach_port_deallocate` after use, and the layer counts the ports held.
#pragma once

#include <cstddef>

typedef int kern_return_t;
typedef unsigned int mach_port_t;
typedef mach_port_t mach_port_name_t;
typedef mach_port_t host_t;
typedef mach_port_t ipc_space_t;
typedef mach_port_t clock_serv_t;
typedef int clock_id_t;
typedef int clock_res_t;

struct mach_timespec {
  unsigned int tv_sec;
  clock_res_t tv_nsec;
};
typedef struct mach_timespec mach_timespec_t;

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
constexpr kern_return_t KERN_INVALID_NAME = 15;
constexpr clock_id_t SYSTEM_CLOCK = 0;
constexpr clock_id_t CALENDAR_CLOCK = 1;
constexpr mach_port_t MACH_PORT_NULL = 0;

// Copies the value named `name` into oldp (at most *oldlenp bytes, the text
// with its terminating zero) and stores its length in *oldlenp. Returns 0, or
// -1 with errno set: ENOENT for an unknown name or a failing query, ENOMEM when
// the buffer is too small, EPERM for any attempt to write (newp).
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

host_t mach_host_self(void);
mach_port_t mach_task_self(void);

// Gives a port for the clock `clock_id` (SYSTEM_CLOCK only) in *clock_serv;
// KERN_RESOURCE_SHORTAGE while 16 ports are held.
kern_return_t host_get_clock_service(host_t host, clock_id_t clock_id, clock_serv_t* clock_serv);
// The clock's time now, as whole seconds and nanoseconds.
kern_return_t clock_get_time(clock_serv_t clock_serv, mach_timespec_t* cur_time);
// Gives back a port from host_get_clock_service.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);
