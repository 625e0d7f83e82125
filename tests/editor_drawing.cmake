# The editor's drawing: the dials' picture cache against the full drawing (the
# whole editor in the test host, drawn both ways at every user and backing scale).
add_executable(dial_cache_test dial_cache_test.cpp)
target_link_libraries(dial_cache_test PRIVATE quillon_test_host quillon_editor GTest::gtest_main)
target_compile_definitions(dial_cache_test PRIVATE QUILLON_LV2_DIR="${QUILLON_LV2_DIR}")
gtest_discover_tests(dial_cache_test DISCOVERY_TIMEOUT 60)

# The gain dial's annotation in its cell, on real cairo image surfaces.
add_executable(annotation_fit_test annotation_fit_test.cpp)
target_link_libraries(annotation_fit_test PRIVATE quillon_editor GTest::gtest_main)
gtest_discover_tests(annotation_fit_test DISCOVERY_TIMEOUT 60)
