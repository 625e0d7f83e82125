# The processing module: loaded from the built bundle, and its objects linked
# statically so that each vector unit can be forced.
add_executable(dsp_test dsp_test.cpp)
target_link_libraries(dsp_test PRIVATE quillon_dsp_static PkgConfig::LV2 GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(dsp_test PRIVATE QUILLON_BUNDLE_DIR="${QUILLON_BUNDLE_DIR}")
add_dependencies(dsp_test quillon)
gtest_discover_tests(dsp_test DISCOVERY_TIMEOUT 60)

# Real host tools on the built bundle (not in a module-only build, whose
# module may be for another architecture than the tools).
if(NOT QUILLON_MODULE_ONLY)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  add_executable(dsp_host_test dsp_host_test.cpp)
  target_link_libraries(dsp_host_test PRIVATE PkgConfig::SNDFILE GTest::gtest_main)
  target_compile_definitions(dsp_host_test PRIVATE QUILLON_LV2_DIR="${QUILLON_LV2_DIR}")
  if(QUILLON_SANITIZE)
    # The host tools are not instrumented: the sanitizers' runtimes must be
    # loaded first for them to open the instrumented module.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
      OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    target_compile_definitions(dsp_host_test PRIVATE
      QUILLON_TOOL_ENV="LD_PRELOAD='${asan_runtime} ${ubsan_runtime}' ASAN_OPTIONS=detect_leaks=0 ")
  endif()
  add_dependencies(dsp_host_test quillon)
  gtest_discover_tests(dsp_host_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host-tools)
endif()

# Allocation counting replaces malloc, which the sanitizers own, and the
# linkage rules hold only for the plain build.
if(NOT QUILLON_SANITIZE)
  add_executable(dsp_alloc_test dsp_alloc_test.cpp)
  target_link_libraries(dsp_alloc_test PRIVATE PkgConfig::LV2 GTest::gtest_main ${CMAKE_DL_LIBS})
  # The binary tools for the module's own architecture (a cross build's
  # toolchain names the target's).
  target_compile_definitions(dsp_alloc_test PRIVATE QUILLON_BUNDLE_DIR="${QUILLON_BUNDLE_DIR}"
    QUILLON_READELF="${CMAKE_READELF}" QUILLON_NM="${CMAKE_NM}" QUILLON_OBJDUMP="${CMAKE_OBJDUMP}")
  add_dependencies(dsp_alloc_test quillon)
  gtest_discover_tests(dsp_alloc_test DISCOVERY_TIMEOUT 60)
endif()

# Out-of-memory paths of instantiate, with the allocator wrapped by
# tests/alloc_fail.cpp; the sanitizer build adds the leak check.
add_executable(dsp_alloc_fail_test dsp_alloc_fail_test.cpp alloc_fail.cpp)
target_link_libraries(dsp_alloc_fail_test PRIVATE quillon_dsp_static PkgConfig::LV2 GTest::gtest_main)
target_link_options(dsp_alloc_fail_test PRIVATE
  -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=free)
gtest_discover_tests(dsp_alloc_fail_test DISCOVERY_TIMEOUT 60)
