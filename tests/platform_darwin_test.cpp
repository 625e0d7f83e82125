// The Darwin stand-ins: the kernel release query and the Mach clock.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/darwin.h"
#include "platform/run_loop.h"

// Every plain operator new in the process is counted, so that a test can see
// whether a piece of the platform allocates. The allocation itself is left
// to the operator new this one replaces (the sanitizer's or the C++
// library's), which its operator delete matches.
namespace {
long news = 0;
}

void* operator new(std::size_t size) {
  news++;
  using New = void* (*)(std::size_t);
  static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
  return next(size);
}

namespace {

struct Darwin : ::testing::Test {
  void SetUp() override { platform::reset_settings(); }
  void TearDown() override { platform::reset_settings(); }
};

TEST_F(Darwin, KernelReleaseByDefaultIsTheRunningKernels) {
  char buf[256];
  size_t len = sizeof buf;
  ASSERT_EQ(sysctlbyname("kern.osrelease", buf, &len, nullptr, 0), 0);
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_STREQ(buf, u.release);
  EXPECT_EQ(len, std::strlen(u.release) + 1);
  EXPECT_EQ(platform::kernel_release_queries(), 1);
}

TEST_F(Darwin, KernelReleaseSettings) {
  char buf[256];
  size_t len = sizeof buf;
  platform::set_kernel_release("20.6.0");
  ASSERT_EQ(sysctlbyname("kern.osrelease", buf, &len, nullptr, 0), 0);
  EXPECT_STREQ(buf, "20.6.0");
  EXPECT_EQ(len, 7u);

  platform::fail_kernel_release_query();
  len = sizeof buf;
  errno = 0;
  EXPECT_EQ(sysctlbyname("kern.osrelease", buf, &len, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::kernel_release_queries(), 2);
}

TEST_F(Darwin, SysctlRefusesWhatItCannotAnswer) {
  char buf[4];
  size_t len = sizeof buf;
  platform::set_kernel_release("20.6.0");
  struct Case {
    const char* name;
    char* out;
    size_t* lenp;
    int err;
  };
  const Case cases[] = {
      {"kern.ostype", buf, &len, ENOENT},  // a name it does not know
      {nullptr, buf, &len, ENOENT},
      {"kern.osrelease", buf, &len, ENOMEM},  // 4 bytes for "20.6.0"
      {"kern.osrelease", buf, nullptr, EINVAL},
  };
  for (const Case& c : cases) {
    len = sizeof buf;
    errno = 0;
    EXPECT_EQ(sysctlbyname(c.name, c.out, c.lenp, nullptr, 0), -1) << (c.name ? c.name : "null");
    EXPECT_EQ(errno, c.err) << (c.name ? c.name : "null");
  }
  // The length alone.
  len = 0;
  EXPECT_EQ(sysctlbyname("kern.osrelease", nullptr, &len, nullptr, 0), 0);
  EXPECT_EQ(len, 7u);
}

// One read as the dial does it: port, time, port given back.
mach_timespec_t read_clock() {
  clock_serv_t port = MACH_PORT_NULL;
  mach_timespec_t t{};
  EXPECT_EQ(host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &port), KERN_SUCCESS);
  EXPECT_EQ(clock_get_time(port, &t), KERN_SUCCESS);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
  return t;
}

TEST_F(Darwin, MachClockFollowsTheMonotonicClock) {
  timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  mach_timespec_t t = read_clock();
  clock_gettime(CLOCK_MONOTONIC, &after);
  auto ns = [](long long s, long long n) { return s * 1000000000LL + n; };
  long long got = ns(t.tv_sec, t.tv_nsec);
  EXPECT_GE(got, ns(before.tv_sec, before.tv_nsec));
  EXPECT_LE(got, ns(after.tv_sec, after.tv_nsec));
  EXPECT_GE(t.tv_nsec, 0);
  EXPECT_LT(t.tv_nsec, 1000000000);
  EXPECT_EQ(platform::clock_ports_held(), 0);
}

TEST_F(Darwin, ReplacedClockIsReadOncePerCall) {
  int reads = 0;
  platform::set_clock([&reads] {
    reads++;
    return mach_timespec_t{7u, 250000000};
  });
  mach_timespec_t t = read_clock();
  EXPECT_EQ(t.tv_sec, 7u);
  EXPECT_EQ(t.tv_nsec, 250000000);
  EXPECT_EQ(reads, 1);
  platform::set_clock(nullptr);
  read_clock();
  EXPECT_EQ(reads, 1);  // the monotonic clock again
}

TEST_F(Darwin, ClockPortsAreCountedUntilGivenBack) {
  clock_serv_t a = 0, b = 0;
  ASSERT_EQ(host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &a), KERN_SUCCESS);
  ASSERT_EQ(host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &b), KERN_SUCCESS);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::clock_ports_held(), 2);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), a), KERN_SUCCESS);
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), a), KERN_INVALID_NAME);  // twice
  mach_timespec_t t{};
  EXPECT_EQ(clock_get_time(a, &t), KERN_INVALID_ARGUMENT);  // a port given back
  EXPECT_EQ(mach_port_deallocate(mach_task_self(), b), KERN_SUCCESS);
  EXPECT_EQ(platform::clock_ports_held(), 0);
  // Only the system clock, only the host's port.
  clock_serv_t c = 0;
  EXPECT_EQ(host_get_clock_service(mach_host_self(), CALENDAR_CLOCK, &c), KERN_INVALID_ARGUMENT);
  EXPECT_EQ(host_get_clock_service(MACH_PORT_NULL, SYSTEM_CLOCK, &c), KERN_INVALID_ARGUMENT);
  EXPECT_EQ(platform::clock_ports_held(), 0);
}

// The dial reads the clock on every scroll: a read takes no memory (so it
// cannot fail or throw for want of it), and the ports it holds are bounded.
TEST_F(Darwin, ClockReadsAllocateNothing) {
  read_clock();  // anything made once on first use
  const long before = news;
  for (int i = 0; i < 1000; i++) read_clock();
  EXPECT_EQ(news, before);
  EXPECT_EQ(platform::clock_ports_held(), 0);

  clock_serv_t held[16] = {};
  for (clock_serv_t& port : held)
    ASSERT_EQ(host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &port), KERN_SUCCESS);
  clock_serv_t one_more = MACH_PORT_NULL;
  EXPECT_EQ(host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &one_more),
            KERN_RESOURCE_SHORTAGE);
  EXPECT_EQ(platform::clock_ports_held(), 16);
  mach_timespec_t t{};
  for (clock_serv_t port : held) EXPECT_EQ(clock_get_time(port, &t), KERN_SUCCESS);
  for (clock_serv_t port : held)
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
  EXPECT_EQ(platform::clock_ports_held(), 0);
  EXPECT_EQ(news, before);
}

}  // namespace
