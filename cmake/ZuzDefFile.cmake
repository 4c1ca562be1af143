# Reads plugin/zuzezavu.def, the one source of the module's names,
# ordinals and name tables, into:
#   zuz_module_name, zuz_description, zuz_heap_size
#   zuz_exports        NAME:ORDINAL:RESIDENTNAME-or-empty, in file order
#   zuz_export_count
set(ZUZ_DEF_FILE ${CMAKE_SOURCE_DIR}/plugin/zuzezavu.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZUZ_DEF_FILE})

file(STRINGS ${ZUZ_DEF_FILE} zuz_def_lines)
set(zuz_in_exports FALSE)
set(zuz_exports "")
foreach(line IN LISTS zuz_def_lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^DESCRIPTION[ \t]+'(.*)'$")
    set(zuz_description "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^LIBRARY[ \t]+([A-Za-z0-9_]+)")
    set(zuz_module_name "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^HEAPSIZE[ \t]+([0-9]+)")
    set(zuz_heap_size "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "EXPORTS")
    set(zuz_in_exports TRUE)
  elseif(line MATCHES "^[A-Z]+$")
    set(zuz_in_exports FALSE)
  elseif(zuz_in_exports AND line MATCHES "^([A-Za-z0-9_]+)[ \t]+@([0-9]+)([ \t]+RESIDENTNAME)?$")
    list(APPEND zuz_exports "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}:${CMAKE_MATCH_3}")
  endif()
endforeach()
list(LENGTH zuz_exports zuz_export_count)
