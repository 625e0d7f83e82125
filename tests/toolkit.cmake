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
