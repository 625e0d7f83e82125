# The end-to-end editor tests once more under Valgrind's memcheck (the plain
# build only: the sanitizers' runtime and Valgrind exclude each other): no
# invalid access, no use of uninitialised memory, no block definitely lost.
# A few minutes; the tests drive Mesa's software renderer.
find_program(QUILLON_VALGRIND valgrind)
if(TARGET editor_e2e_test AND QUILLON_VALGRIND AND NOT QUILLON_SANITIZE)
  add_test(NAME editor_e2e_memcheck
    COMMAND ${QUILLON_VALGRIND} --tool=memcheck --error-exitcode=1 --leak-check=full
      --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40
      --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/valgrind.supp $<TARGET_FILE:editor_e2e_test>)
  set_tests_properties(editor_e2e_memcheck PROPERTIES TIMEOUT 1800 LABELS valgrind)
endif()
