# Each folder under src/ is one static library, tavrix_<folder>, made of its
# *.cc files (tests excluded), linking only the libraries it uses. The
# folder's tests (*_test.cc) form one test program, <folder>_unittests, run
# through CTest. A folder's CMakeLists.txt reads, for example:
#
#   tavrix_library(stats DEPS tavrix_base tavrix_platform tavrix_support tavrix_config)
#   tavrix_tests(stats)
#
# The order of the layers is written once, in src/CMakeLists.txt; the layer
# check (scripts/check-layers, a test) holds every include and every DEPS
# entry to it.

# tavrix_library(<folder> [SUBDIRS <dir>...] [DEPS <library>...])
# SUBDIRS: subfolders whose *.cc files belong to the same library (the
# platform's posix/ implementation).
function(tavrix_library folder)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir IN LISTS ARG_SUBDIRS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endforeach()
  set(srcs "")
  set(tests "")
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cc)
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cc$")
        list(APPEND tests ${f})
      else()
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  add_library(tavrix_${folder} STATIC ${srcs})
  target_include_directories(tavrix_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src ${TAVRIX_GEN_DIR})
  target_link_libraries(tavrix_${folder} PUBLIC ${ARG_DEPS})
  set_property(DIRECTORY PROPERTY TAVRIX_TESTS "${tests}")
endfunction()

# tavrix_tests(<folder> [PROGRAMS <target>...] [DEPS <library>...])
# The folder's test program, linked against its library and the test
# support library. PROGRAMS: the built programs its tests start (they are
# built first); DEPS: further libraries the tests use.
function(tavrix_tests folder)
  if(NOT TAVRIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "PROGRAMS;DEPS" ${ARGN})
  get_property(tests DIRECTORY PROPERTY TAVRIX_TESTS)
  tavrix_test_program(${folder}_unittests SOURCES ${tests} DEPS tavrix_${folder} ${ARG_DEPS} PROGRAMS ${ARG_PROGRAMS})
endfunction()

# tavrix_test_program(<name> SOURCES <file>... [DEPS <library>...] [PROGRAMS <target>...])
function(tavrix_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tavrix_test_support)
  if(ARG_PROGRAMS)
    add_dependencies(${name} ${ARG_PROGRAMS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
