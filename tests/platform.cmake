# The platform layer's own rules: Darwin, objects, geometry, dispatch, GL.
add_executable(platform_test platform_darwin_test.cpp platform_test.cpp)
target_link_libraries(platform_test PRIVATE quillon_platform GTest::gtest_main)
gtest_discover_tests(platform_test DISCOVERY_TIMEOUT 60)
