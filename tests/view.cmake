# The OpenGL view, the window class and the view's life cycle, driven through
# the platform layer's run loop as a host would drive them, with real OpenGL.
# The allocator is wrapped (tests/alloc_fail.h) for view_new's failure paths.
if(TARGET quillon_view)
  add_executable(view_test view_test.cpp alloc_fail.cpp)
  target_link_libraries(view_test PRIVATE quillon_view GTest::gtest_main)
  target_link_options(view_test PRIVATE
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
  gtest_discover_tests(view_test DISCOVERY_TIMEOUT 60)
endif()
