# PCDLIB.DLL: the operations of pcdlib.h under the ordinals its comments
# give ("/* 5 */ PCDLIB_API int16_t PcdOpen(..."), through a module
# definition generated from the header; files are read by source_win32.cpp.
target_sources(pcdlib_core PRIVATE src/source_win32.cpp)

set(pcd_header ${CMAKE_CURRENT_SOURCE_DIR}/include/pcdlib/pcdlib.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pcd_header})
file(STRINGS ${pcd_header} pcd_lines REGEX "^/\\* [0-9]+ \\*/ PCDLIB_API")
set(pcd_def "; Generated from pcdlib/pcdlib.h.\nLIBRARY PCDLIB.DLL\nEXPORTS\n")
foreach(line IN LISTS pcd_lines)
  if(NOT line MATCHES "^/\\* ([0-9]+) \\*/ PCDLIB_API [^(]*[ *](Pcd[A-Za-z]+)\\(")
    message(FATAL_ERROR "pcdlib.h: cannot read the export in: ${line}")
  endif()
  string(APPEND pcd_def "    ${CMAKE_MATCH_2} @${CMAKE_MATCH_1}\n")
endforeach()
set(pcd_def_file ${CMAKE_BINARY_DIR}/generated/pcdlib_win32.def)
file(WRITE ${pcd_def_file} "${pcd_def}")

target_sources(PCDLIB PRIVATE ${pcd_def_file})
set_target_properties(PCDLIB PROPERTIES PREFIX "" SUFFIX ".DLL")
target_link_options(PCDLIB PRIVATE -Wl,--no-undefined)
