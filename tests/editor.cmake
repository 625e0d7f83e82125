# The gain panel, its dials' callbacks and the port events, on real cairo image surfaces with
# a recording host. The allocator is wrapped (tests/alloc_fail.h) so that the
# panel's out-of-memory paths can be driven at every allocation. The picture
# of the whole panel is left in this build directory.
if(TARGET quillon_editor)
  add_executable(gain_panel_test gain_panel_test.cpp alloc_fail.cpp
    ${CMAKE_SOURCE_DIR}/gui/editor/gl_ui_descriptor.cpp)
  target_link_libraries(gain_panel_test PRIVATE quillon_editor quillon_toolkit quillon_view
    quillon_platform GTest::gtest_main)
  target_link_options(gain_panel_test PRIVATE
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
  gtest_discover_tests(gain_panel_test DISCOVERY_TIMEOUT 60)
endif()
