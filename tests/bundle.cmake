# The bundle's description passes sord_validate against the LV2 schemas.
add_test(NAME bundle_validates
  COMMAND sh -c "sord_validate $(find /usr/lib/lv2 -name '*.ttl') '${QUILLON_BUNDLE_DIR}'/*.ttl")
set_tests_properties(bundle_validates PROPERTIES
  PASS_REGULAR_EXPRESSION "Found 0 errors" FAIL_REGULAR_EXPRESSION "error:" LABELS host-tools)

# Version, maintainer, description, license and units, as hosts read them.
add_test(NAME bundle_metadata
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/bundle_metadata_test.sh ${QUILLON_BUNDLE_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(bundle_metadata PROPERTIES LABELS host-tools)
