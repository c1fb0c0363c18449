# Every header of engine/ and shell/ compiles on its own: one generated
# translation unit per header, including it first (and twice, so a missing
# include guard shows too). Built with the rest, without optimisation or debug
# info, since only the compile matters.
function(vantrel_header_check)
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/shell/*.h)
  set(_units)
  foreach(_header IN LISTS _headers)
    string(MAKE_C_IDENTIFIER "${_header}" _id)
    set(_unit ${CMAKE_BINARY_DIR}/header_check/${_id}.cpp)
    # Rewritten only when its text changes, so a reconfigure rebuilds nothing.
    file(CONFIGURE OUTPUT ${_unit} CONTENT "#include \"${_header}\"\n#include \"${_header}\"\n" @ONLY)
    list(APPEND _units ${_unit})
  endforeach()
  add_library(vantrel_header_check OBJECT ${_units})
  target_link_libraries(vantrel_header_check PRIVATE vantrel PkgConfig::HTTPLIB CURL::libcurl)
  target_compile_options(vantrel_header_check PRIVATE -O0 -g0)
  vantrel_warnings(vantrel_header_check)
endfunction()
