# Warnings as errors for our own targets only; third-party headers come in as SYSTEM.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # g++ 12 at -O3 reports the empty std::function members of a settings record
    # built with designated initializers as "maybe uninitialized"; it stays a
    # warning there rather than failing the optimised build.
    # Its -Wrestrict has the same kind of false alarm on string concatenation at -O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=maybe-uninitialized -Wno-error=restrict>
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endfunction()

# Declares one engine area: an object library engine_<area> with alias vantrel::engine_<area>.
function(vantrel_engine_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(engine_${area} OBJECT ${ARG_SOURCES})
  add_library(vantrel::engine_${area} ALIAS engine_${area})
  target_include_directories(engine_${area} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(engine_${area} PUBLIC ${ARG_DEPS})
  vantrel_warnings(engine_${area})
  set_property(GLOBAL APPEND PROPERTY VANTREL_ENGINE_AREAS engine_${area})
endfunction()

# Declares a test executable from a list of sources, discovered by CTest.
function(vantrel_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vantrel GTest::gtest GTest::gtest_main GTest::gmock ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vantrel_warnings(${name})
  set(label unit)
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  endif()
  # Where the tests find fixtures and the built programs.
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VANTREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # Parameterised tests take their names from their name generators alone:
  # the printed parameter would put struct bytes in the name.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS ${label})
endfunction()
