# Shared build settings: every target of ours goes through these helpers so that warnings and
# sanitizers are the same everywhere.

set(VORKA_WARNINGS -Wall -Wextra)

if(VORKA_SANITIZE_THREAD)
  # GCC's flow analysis sees through the instrumentation poorly and warns of values that are set.
  add_compile_options(-fsanitize=thread -g -O1 -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
endif()

# Builds and runs from the build tree find their helper programs beside each other.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

function(vorka_warnings target)
  target_compile_options(${target} PRIVATE ${VORKA_WARNINGS})
endfunction()

# vorka_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(vorka_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  vorka_warnings(${name})
endfunction()

# vorka_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest executable per folder; CTest runs each test case on its own.
function(vorka_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  vorka_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
