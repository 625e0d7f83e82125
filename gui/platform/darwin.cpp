// Darwin stand-ins: sysctlbyname for the kernel release, the Mach clock over
// CLOCK_MONOTONIC. The test settings for both live here too (run_loop.h).
#include "darwin.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "run_loop.h"

namespace {

enum class Release { running, text, failing };

// At most this many clock ports are held at once; the editor holds one
// for the length of a read.
constexpr int max_clock_ports = 16;
constexpr clock_serv_t first_clock_port = 0x1000;

struct DarwinSettings {
  Release release = Release::running;
  std::string release_text;
  int release_queries = 0;
  std::function<mach_timespec_t()> clock;
  // The clock ports handed out and not yet given back, in a table of fixed
  // size: a clock read allocates nothing and cannot fail for want of memory.
  clock_serv_t clock_ports[max_clock_ports] = {};
  int clock_ports_held = 0;
  clock_serv_t next_clock_port = first_clock_port;
};

DarwinSettings& settings() {
  static DarwinSettings s;
  return s;
}

// Fixed port names: the layer has one host and one task.
constexpr host_t host_port = 0x101;
constexpr mach_port_t task_port = 0x103;

mach_timespec_t monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  mach_timespec_t t;
  t.tv_sec = static_cast<unsigned int>(ts.tv_sec);
  t.tv_nsec = static_cast<clock_res_t>(ts.tv_nsec);
  return t;
}

}  // namespace

int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen) {
  DarwinSettings& s = settings();
  if (name == nullptr || std::strcmp(name, "kern.osrelease") != 0) {
    errno = ENOENT;
    return -1;
  }
  s.release_queries++;
  if (newp != nullptr || newlen != 0) {
    errno = EPERM;
    return -1;
  }
  std::string text;
  switch (s.release) {
    case Release::failing:
      errno = ENOENT;
      return -1;
    case Release::text:
      text = s.release_text;
      break;
    case Release::running: {
      utsname u{};
      if (uname(&u) != 0) {
        errno = ENOENT;
        return -1;
      }
      text = u.release;
      break;
    }
  }
  size_t needed = text.size() + 1;
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (oldp == nullptr) {  // a query of the length alone
    *oldlenp = needed;
    return 0;
  }
  if (*oldlenp < needed) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(oldp, text.c_str(), needed);
  *oldlenp = needed;
  return 0;
}

host_t mach_host_self(void) { return host_port; }

mach_port_t mach_task_self(void) { return task_port; }

kern_return_t host_get_clock_service(host_t host, clock_id_t clock_id, clock_serv_t* clock_serv) {
  if (host != host_port || clock_id != SYSTEM_CLOCK || clock_serv == nullptr)
    return KERN_INVALID_ARGUMENT;
  DarwinSettings& s = settings();
  if (s.clock_ports_held == max_clock_ports) return KERN_RESOURCE_SHORTAGE;
  clock_serv_t port = s.next_clock_port++;
  if (s.next_clock_port == MACH_PORT_NULL) s.next_clock_port = first_clock_port;
  s.clock_ports[s.clock_ports_held++] = port;
  *clock_serv = port;
  return KERN_SUCCESS;
}

namespace {

// The place of a held clock port in the table, or -1.
int held_clock_port(clock_serv_t port) {
  const DarwinSettings& s = settings();
  for (int i = 0; i < s.clock_ports_held; i++)
    if (s.clock_ports[i] == port) return i;
  return -1;
}

}  // namespace

kern_return_t clock_get_time(clock_serv_t clock_serv, mach_timespec_t* cur_time) {
  DarwinSettings& s = settings();
  if (cur_time == nullptr || held_clock_port(clock_serv) < 0) return KERN_INVALID_ARGUMENT;
  *cur_time = s.clock ? s.clock() : monotonic_now();
  return KERN_SUCCESS;
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) {
  if (task != task_port) return KERN_INVALID_ARGUMENT;
  const int i = held_clock_port(name);
  if (i < 0) return KERN_INVALID_NAME;
  DarwinSettings& s = settings();
  s.clock_ports[i] = s.clock_ports[--s.clock_ports_held];
  return KERN_SUCCESS;
}

namespace platform {

void set_kernel_release(const char* text) {
  DarwinSettings& s = settings();
  if (text == nullptr) {
    s.release = Release::failing;
    return;
  }
  s.release = Release::text;
  s.release_text = text;
}

void fail_kernel_release_query() { settings().release = Release::failing; }

int kernel_release_queries() { return settings().release_queries; }

void set_clock(std::function<mach_timespec_t()> now) { settings().clock = std::move(now); }

int clock_ports_held() { return settings().clock_ports_held; }

// The Darwin part of reset_settings (run_loop.cpp resets the rest).
void reset_darwin_settings() {
  DarwinSettings& s = settings();
  s.release = Release::running;
  s.release_text.clear();
  s.release_queries = 0;
  s.clock = nullptr;
}

}  // namespace platform
