// Running out of memory while the editor is being made: the test host opens
// the editor with every feature offered, and each allocation that the
// editor module's own code makes fails in turn (tests/module_alloc_fail.h).
// A failed instantiation returns no instance, prints nothing but the one
// line for the instance record itself, and keeps nothing the module made;
// an instantiation that survives a failure works. The libraries the module
// calls (cairo, Pango, GLib, the platform) allocate as usual.
#include <gtest/gtest.h>

#include <string>

#include "dial_point.h"
#include "gain_panel.h"
#include "gl_ui_instance.h"
#include "module_alloc_fail.h"
#include "test_host.h"

namespace {

const std::string kEditorModule = std::string(QUILLON_LV2_DIR) + "/quillon.lv2/quillonUI_gl.so";

// The editor draws and answers the pointer: a scroll over the first dial
// writes its gain port.
void expect_working(TestHost& host) {
  host.tick();
  host.tick();
  EXPECT_GT(host.frame().width, 0);
  const GlUiInstance* instance = static_cast<const GlUiInstance*>(host.editor());
  double x, y;
  dial_point_in_view(instance, 0, &x, &y);
  host.writes.clear();
  host.scroll(x, y, 0, 1);
  ASSERT_FALSE(host.writes.empty());
  EXPECT_EQ(host.writes.back().port, 48u);
}

TEST(EditorAlloc, EveryFailingAllocationOfInstantiateGivesNoInstanceAndKeepsNothing) {
  ASSERT_TRUE(alloc_fail::watch_module(kEditorModule.c_str()));
  TestHost host(QUILLON_LV2_DIR);
  ASSERT_TRUE(host.plugin_ready());

  long failures = 0;
  const long allocations = for_each_failing_allocation(
      [&] {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool open = host.open_editor();
        return std::make_pair(open, std::make_pair(testing::internal::GetCapturedStderr(),
                                                   testing::internal::GetCapturedStdout()));
      },
      [&](const auto& result, bool hit, long live_delta) {
        const bool open = result.first;
        const std::string& err = result.second.first;
        const std::string& out = result.second.second;
        EXPECT_EQ(out, "");
        if (hit && !open) {
          failures++;
          EXPECT_EQ(live_delta, 0) << "after failure " << failures;
          EXPECT_EQ(err, failures == 1 ? "fennik: out of memory.\n" : "")
              << "after failure " << failures;
          return;
        }
        EXPECT_EQ(err, "");
        ASSERT_TRUE(open);
        const long before = alloc_fail::live() - live_delta;
        expect_working(host);
        host.close_editor();
        EXPECT_EQ(alloc_fail::live(), before) << "the editor's cleanup kept blocks";
      });
  // How many of the module's allocation points the loop reached.
  RecordProperty("allocations", std::to_string(allocations));
  std::printf("editor instantiation: %ld allocations, each made to fail once\n", allocations);
  EXPECT_GT(allocations, 1);
}

}  // namespace
