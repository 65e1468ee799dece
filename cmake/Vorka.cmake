# Shared build settings: every target of ours goes through these helpers so that warnings and
# sanitizers are the same everywhere.

# Our own targets build without warnings, and a new one fails the build.
option(VORKA_WERROR "Treat warnings in our own code as errors" ON)
set(VORKA_WARNINGS -Wall -Wextra)
if(VORKA_WERROR)
  list(APPEND VORKA_WARNINGS -Werror)
endif()

# Debug information is most of the compile and link time of a template-heavy file. A build that only
# runs the tests (scripts/test, CI) turns it off; the sanitized builds keep their line tables below.
option(VORKA_DEBUG_INFO "Build with the build type's debug information" ON)
if(NOT VORKA_DEBUG_INFO AND NOT VORKA_SANITIZE_THREAD AND NOT VORKA_SANITIZE_ADDRESS)
  add_compile_options(-g0)
endif()
# lld links the Qt programs several times faster than ld.bfd, and their link is the longest step of a
# changed file.
option(VORKA_USE_LLD "Link with lld when it is installed" ON)
if(VORKA_USE_LLD)
  find_program(VORKA_LLD ld.lld)
  if(VORKA_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(VORKA_SANITIZE_THREAD)
  # GCC's flow analysis sees through the instrumentation poorly and warns of values that are set.
  # -Og -g1 (line tables) compiles in well under half the time of -O1 -g, and reports still name
  # every line.
  add_compile_options(-fsanitize=thread -g1 -Og -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
endif()
if(VORKA_SANITIZE_ADDRESS)
  # Undefined behaviour stops the program, as a memory error does, so a test cannot pass over it.
  # -Og -g1, as the ThreadSanitizer build: a third of the compile time of -O1 -g.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      -g1 -Og -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

# Installed places. The daemon's unit and the programs' built-in paths name these folders literally,
# so they stay fixed whatever CMAKE_INSTALL_PREFIX says; the rest follows the prefix (/usr in the
# package). Debian 12 keeps units in /lib.
include(GNUInstallDirs)
set(VORKA_INSTALL_DAEMONDIR /usr/sbin)
set(VORKA_INSTALL_HELPERDIR /usr/libexec/vorka)
set(VORKA_INSTALL_UNITDIR /lib/systemd/system)
set(VORKA_INSTALL_SYSUSERSDIR /usr/lib/sysusers.d)
set(VORKA_INSTALL_TMPFILESDIR /usr/lib/tmpfiles.d)
set(VORKA_INSTALL_STRONGSWANDIR /etc/strongswan.d)
# The system user openvpn becomes once its device is open (vpnd/vorka-vpnd.sysusers.conf makes it).
set(VORKA_OPENVPN_USER vorka-openvpn)
# QML modules loaded at run time (the web views): a private import folder, and its place in the build tree,
# which programs built here find beside their own folder (bin/../qml).
set(VORKA_INSTALL_QMLDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/vorka/qml)
set(VORKA_QML_BUILD_DIR ${CMAKE_BINARY_DIR}/qml)
# Every QML module of the build lays out its qmldir and type files there by URI (Design/, VORKA/App/, ...),
# so that qmllint and qmlcachegen resolve each import from one folder.
set(QT_QML_OUTPUT_DIRECTORY ${VORKA_QML_BUILD_DIR})

# Builds and runs from the build tree find their helper programs beside each other.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# vorka_version(target ...): the programs that answer --version.
function(vorka_version)
  foreach(target ${ARGN})
    target_compile_definitions(${target} PRIVATE VORKA_VERSION="${PROJECT_VERSION}")
  endforeach()
endfunction()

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

# vorka_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...])
# One GoogleTest executable per folder; CTest runs each test case on its own.
function(vorka_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(VORKA_PRODUCT_OPTIMIZATION) # tests/CMakeLists.txt
    foreach(source ${ARG_SOURCES})
      get_filename_component(path ${source} ABSOLUTE)
      if(NOT path MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
        set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS ${VORKA_PRODUCT_OPTIMIZATION})
      endif()
    endforeach()
  endif()
  vorka_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  include(GoogleTest)
  set(properties TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# vorka_fuzzer(name SOURCES ... [TREE_SOURCES ...] [LINK ...] [TEST test] [DICT file] [CORPORA dir ...] [ARGS ...])
# A libFuzzer program built by clang beside the g++ build (AddressSanitizer and UBSan), so the
# normal build never needs clang. With TEST, every test pass gives it a short run; new inputs it
# finds stay in the build tree's corpus. Without a clang that links libFuzzer nothing is built.
function(vorka_fuzzer name)
  # TREE_SOURCES name the product's files from the top of the tree, beside the target's own SOURCES.
  cmake_parse_arguments(ARG "" "TEST;DICT" "SOURCES;TREE_SOURCES;LINK;CORPORA;ARGS" ${ARGN})
  foreach(src ${ARG_TREE_SOURCES})
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/${src})
  endforeach()
  if(NOT DEFINED CACHE{VORKA_LIBFUZZER})
    find_program(VORKA_CLANGXX NAMES clang++-14 clang++)
    set(works FALSE)
    if(VORKA_CLANGXX)
      set(probe ${CMAKE_BINARY_DIR}/libfuzzer-probe.cpp)
      file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
      execute_process(COMMAND ${VORKA_CLANGXX} -fsanitize=fuzzer,address ${probe} -o ${CMAKE_BINARY_DIR}/libfuzzer-probe
                      RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
      if(probe_result EQUAL 0)
        set(works TRUE)
      endif()
    endif()
    set(VORKA_LIBFUZZER ${works} CACHE INTERNAL "clang++ links libFuzzer")
  endif()
  if(NOT VORKA_LIBFUZZER)
    message(STATUS "no clang++ that links libFuzzer (libclang-rt-14-dev?): ${name} is not built")
    return()
  endif()

  # Line tables name every frame of a crash report at a fraction of full debug information's compile time.
  set(flags -std=c++20 -gline-tables-only -O1 ${VORKA_WARNINGS} -fsanitize=fuzzer-no-link,address,undefined
            -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR})
  set(objects)
  foreach(src ${ARG_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" obj_name ${rel})
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}-obj/${obj_name}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${VORKA_CLANGXX} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "clang (fuzz) ${rel}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(fuzzer ${CMAKE_BINARY_DIR}/bin/${name})
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${VORKA_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} ${ARG_LINK} -o ${fuzzer}
    DEPENDS ${objects}
    COMMENT "Linking ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${fuzzer})

  if(ARG_TEST)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(dict)
    if(ARG_DICT)
      set(dict -dict=${ARG_DICT})
    endif()
    add_test(NAME ${ARG_TEST}
      COMMAND ${fuzzer} -max_total_time=5 -timeout=10 -rss_limit_mb=2048 ${ARG_ARGS} ${dict}
              -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus} ${ARG_CORPORA})
    set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT 60 LABELS fuzz)
  endif()
endfunction()

# Adds the hardening flags of dpkg-buildflags (all of them: fortify, stack protector, format
# checks, relro and bindnow) to every target. Optimisation, debug information and file prefix
# maps stay the build type's. _FORTIFY_SOURCE needs optimisation, so a Debug build goes without.
function(vorka_debian_hardening)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  set(flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # A locale the machine lacks (LANG=en_US.UTF-8 on a fresh one) would make perl warn at every configure.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LANGUAGE --unset=LANG LC_ALL=C.UTF-8
                            DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(value UNIX_COMMAND "${value}")
    list(FILTER value EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(${kind} ${value})
  endforeach()
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT CMAKE_BUILD_TYPE)
    list(FILTER CPPFLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  add_compile_options(${CPPFLAGS} ${CXXFLAGS})
  add_link_options(${LDFLAGS})
  list(JOIN CPPFLAGS " " cpp)
  list(JOIN CXXFLAGS " " cxx)
  list(JOIN LDFLAGS " " ld)
  message(STATUS "Debian hardening: ${cpp} ${cxx} ${ld}")
endfunction()
