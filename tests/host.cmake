# The test host: a small LV2 host over lilv and the platform layer, used by
# the end-to-end tests and the preview tool.
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
add_library(quillon_test_host STATIC host/test_host.cpp)
target_include_directories(quillon_test_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/host)
target_link_libraries(quillon_test_host PUBLIC PkgConfig::LILV PkgConfig::LV2 quillon_platform ${CMAKE_DL_LIBS})
add_dependencies(quillon_test_host quillon quillonUI_gl)
