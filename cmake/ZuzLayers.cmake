# The include graph of the layers, enforced by the compiler.
#
#   zuzezavu_headers   the module's public interface (plugin/include,
#                      fixmath/include): what a host developer includes
#   zuz_module_settings  what the module's own areas compile with: the
#                      public headers, the platform's public headers, and
#                      a private root that holds only the module's areas
#
# The private root is a folder of links, one per area, so that module code
# writes "plugin/plugin_state.h" while neither the host nor the module can
# name a file outside its layer ("host/...", "platform/win16/src/...").

add_library(zuzezavu_headers INTERFACE)
target_include_directories(zuzezavu_headers INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/plugin/include>
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/fixmath/include>
  $<INSTALL_INTERFACE:include>)
target_link_libraries(zuzezavu_headers INTERFACE win16_headers)

set(ZUZ_MODULE_ROOT ${CMAKE_BINARY_DIR}/module-root)
file(MAKE_DIRECTORY ${ZUZ_MODULE_ROOT})
# A link left by another tree (a moved or copied build folder) is replaced:
# module code must never compile against someone else's sources.
foreach(area IN LISTS ZUZ_MODULE_AREAS)
  set(link ${ZUZ_MODULE_ROOT}/${area})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} linked)
    if(linked STREQUAL "${CMAKE_SOURCE_DIR}/${area}")
      continue()
    endif()
    file(REMOVE ${link})
  elseif(EXISTS ${link})
    message(FATAL_ERROR "${link} is not a link to ${CMAKE_SOURCE_DIR}/${area}; remove it")
  endif()
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${area} ${link} SYMBOLIC)
endforeach()

# Settings shared by all code of the module: no exceptions, no RTTI.
add_library(zuz_module_settings INTERFACE)
target_include_directories(zuz_module_settings INTERFACE ${ZUZ_MODULE_ROOT})
target_link_libraries(zuz_module_settings INTERFACE zuzezavu_headers win16_headers pcdlib_headers)
target_compile_definitions(zuz_module_settings INTERFACE ZUZEZAVU_BUILDING)
target_compile_options(zuz_module_settings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
