# The rendering host with probe widgets: on a hand-made view record, and on
# real views made by view_new in platform windows with OpenGL read back. The
# canvas's mark-dirty calls are counted through a wrapped cairo function, and
# a few GL calls through wrapped GL functions that check for a current context.
add_executable(gl_ui_test gl_ui_test.cpp)
target_link_libraries(gl_ui_test PRIVATE quillon_toolkit GTest::gtest_main)
target_link_options(gl_ui_test PRIVATE -Wl,--wrap=cairo_surface_mark_dirty
  -Wl,--wrap=glClear -Wl,--wrap=glTexImage2D -Wl,--wrap=glFlush)
gtest_discover_tests(gl_ui_test DISCOVERY_TIMEOUT 60)
