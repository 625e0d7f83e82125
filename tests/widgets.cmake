# The widget kinds: label, dial and the scaling menu, on real cairo image
# surfaces. The allocator is wrapped (tests/alloc_fail.h) so that the
# constructors' out-of-memory paths can be driven, with and without the
# sanitizers. PNGs of what they draw are left in this build directory.
if(TARGET quillon_toolkit)
  foreach(kind label dial scale_menu)
    add_executable(${kind}_test ${kind}_test.cpp alloc_fail.cpp)
    target_link_libraries(${kind}_test PRIVATE quillon_toolkit GTest::gtest_main)
    target_link_options(${kind}_test PRIVATE
      -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
    gtest_discover_tests(${kind}_test DISCOVERY_TIMEOUT 60)
  endforeach()
endif()
