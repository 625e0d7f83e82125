# Out-of-memory paths of the editor's instantiation, driven through the test
# host with the allocator interposed (tests/module_alloc_fail.h). The editor
# module is loaded as a host loads it; quillon_editor only lends its headers.
if(TARGET quillon_test_host)
  add_executable(editor_alloc_fail_test editor_alloc_fail_test.cpp module_alloc_fail.cpp)
  target_link_libraries(editor_alloc_fail_test PRIVATE quillon_test_host quillon_editor GTest::gtest_main)
  target_compile_definitions(editor_alloc_fail_test PRIVATE QUILLON_LV2_DIR="${QUILLON_LV2_DIR}")
  # The allocator runs before the sanitizers' runtime has started (it serves
  # their own start-up), so it cannot be instrumented itself.
  set_source_files_properties(module_alloc_fail.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
  gtest_discover_tests(editor_alloc_fail_test DISCOVERY_TIMEOUT 60)
endif()
