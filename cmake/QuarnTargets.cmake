# Helpers shared by every layer, so that each layer's CMakeLists.txt stays a few lines long.

set(QUARN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(QUARN_WERROR)
  list(APPEND QUARN_WARNINGS -Werror)
endif()
set(QUARN_LAYERS "" CACHE INTERNAL "")

# Warnings (as errors with QUARN_WERROR) only for our own code; third-party headers come in as
# system includes.
function(quarn_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUARN_WARNINGS}>)
endfunction()

# quarn_layer(<name> [DEPS ...]): a static library from every .cpp in the current folder.
function(quarn_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Development aid: -DQUARN_SOURCE_FILTER=<regex> builds only the layer sources whose file name
  # matches, so work on one component is not held up by another that is half-written.
  if(QUARN_SOURCE_FILTER)
    list(FILTER sources INCLUDE REGEX "/(${QUARN_SOURCE_FILTER})[^/]*$")
  endif()
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quarn_warnings(${name})
  set(QUARN_LAYERS ${QUARN_LAYERS} ${name} CACHE INTERNAL "")
endfunction()

# quarn_tests(<label> [NET <regex>] [DDS <regex>] [MULTICAST <regex>] [OVER_DDS <regex>]
#             [DEPS ...]): one GoogleTest executable per test_*.cpp in the current folder, labelled
# <label>; those whose name matches the NET regex are labelled "net", those matching the DDS regex
# "dds". Those matching MULTICAST listen to the LXI multicast groups and ports, which every test of
# the run shares inside its network namespace, so they never run at the same time. Those matching
# OVER_DDS are built a second time as <name>_dds with QUARN_TEST_OVER_DDS=1, labelled "dds", their
# tests named "OverDds." followed by the test's name: the same tests with the session over DDS.
function(quarn_tests label)
  cmake_parse_arguments(ARG "" "NET;DDS;MULTICAST;OVER_DDS" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(exe ${src} NAME_WE)
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    quarn_warnings(${exe})
    set(test_label ${label})
    if(ARG_NET AND exe MATCHES "${ARG_NET}")
      set(test_label net)
    endif()
    if(ARG_DDS AND exe MATCHES "${ARG_DDS}")
      set(test_label dds)
    endif()
    set(test_lock "")
    if(ARG_MULTICAST AND exe MATCHES "${ARG_MULTICAST}")
      set(test_lock RESOURCE_LOCK lxi_multicast)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${test_label} ${test_lock}
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(ARG_OVER_DDS AND exe MATCHES "${ARG_OVER_DDS}")
      add_executable(${exe}_dds ${src})
      target_compile_definitions(${exe}_dds PRIVATE QUARN_TEST_OVER_DDS=1)
      target_link_libraries(${exe}_dds PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      quarn_warnings(${exe}_dds)
      gtest_discover_tests(${exe}_dds TEST_PREFIX "OverDds." DISCOVERY_MODE PRE_TEST
                           PROPERTIES LABELS dds ${test_lock} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endforeach()
endfunction()
