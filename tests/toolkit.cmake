# The toolkit's core: view record, widget tree, containers, area queue,
# vertical box and table, on real cairo image surfaces.
add_executable(toolkit_core_test
  area_queue_test.cpp
  container_test.cpp
  pane_view_test.cpp
  table_test.cpp
  vbox_test.cpp
  widget_test.cpp
)
target_link_libraries(toolkit_core_test PRIVATE quillon_toolkit GTest::gtest_main)
gtest_discover_tests(toolkit_core_test DISCOVERY_TIMEOUT 60)

# Out-of-memory paths of the constructors and adds, with the allocator
# wrapped by tests/alloc_fail.cpp.
add_executable(toolkit_core_alloc_test toolkit_alloc_test.cpp alloc_fail.cpp)
target_link_libraries(toolkit_core_alloc_test PRIVATE quillon_toolkit GTest::gtest_main)
target_link_options(toolkit_core_alloc_test PRIVATE
  -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
gtest_discover_tests(toolkit_core_alloc_test DISCOVERY_TIMEOUT 60)
