# The signals, noise and allocation counting that the tests and the
# benchmarks share (tests/support).
include_guard(GLOBAL)
add_library(zuk_test_support INTERFACE)
target_include_directories(zuk_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

# Takes over the allocator of the binary it is linked into: only for the
# test binaries that count allocations, never for a benchmark.
add_library(zuk_allocation_counter OBJECT ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
target_link_libraries(zuk_allocation_counter PUBLIC zuk_test_support)
