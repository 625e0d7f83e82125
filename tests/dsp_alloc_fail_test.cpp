// Running out of memory in the processing module's instantiate: with the
// module's objects linked in and the allocator wrapped (tests/alloc_fail.h),
// every allocation it makes fails in turn. A failed instantiation returns no
// handle, prints nothing and keeps nothing; the one that succeeds mixes.
#include <gtest/gtest.h>

#include <lv2/core/lv2.h>

#include "alloc_fail.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

TEST(DspAlloc, EveryFailingAllocationGivesNoHandleAndKeepsNothing) {
  const LV2_Descriptor* d = lv2_descriptor(0);
  ASSERT_NE(d, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  long allocations =
      for_each_failing_allocation([&] { return d->instantiate(d, 48000.0, "/nowhere/", nullptr); },
                                  [&](LV2_Handle h, bool hit, long live_delta) {
                                    if (hit) {
                                      EXPECT_EQ(h, nullptr);
                                      EXPECT_EQ(live_delta, 0);
                                      return;
                                    }
                                    ASSERT_NE(h, nullptr);
                                    // A working instance: after the first chunk's step the unity
                                    // route is on its way up from 0, and nothing else reaches the
                                    // output.
                                    float in[64], out[64], unity = 1.0f, zero = 0.0f;
                                    for (float& s : in) s = 1.0f;
                                    d->connect_port(h, 0, in);
                                    d->connect_port(h, 24, out);
                                    for (uint32_t k = 0; k < 576; ++k)
                                      d->connect_port(h, 48 + k, k == 0 ? &unity : &zero);
                                    d->run(h, 64);
                                    EXPECT_EQ(out[0], 0.0f);
                                    EXPECT_GT(out[32], 0.0f);
                                    EXPECT_LT(out[32], 1.0f);
                                    d->cleanup(h);
                                  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GE(allocations, 1);  // the failure loop reached the record at least
}
