# The signals, noise and allocation counting that the tests and the
# benchmarks share (tests/support), header-only.
include_guard(GLOBAL)
add_library(zuk_test_support INTERFACE)
target_include_directories(zuk_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)
