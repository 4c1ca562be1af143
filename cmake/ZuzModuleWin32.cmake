# Builds ZUZEZAVU.DLL from the area object libraries: its export table is a
# Windows module definition generated from plugin/zuzezavu.def (the same
# names and ordinals), its resources are the windres object of
# ui/zuzezavu.rc, and its DllMain calls the module's start-up and WEP.

include(ZuzDefFile)

if(NOT ZUZ_MODULE_RESOURCES)
  message(FATAL_ERROR "the module's resources are not compiled (ui/CMakeLists.txt)")
endif()

# Win32 has no name-table choice: every exported name is resident.
set(zuz_gen ${CMAKE_BINARY_DIR}/generated)
set(zuz_win_def "; Generated from plugin/zuzezavu.def.\nLIBRARY ${zuz_module_name}.DLL\nEXPORTS\n")
foreach(entry IN LISTS zuz_exports)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 ordinal)
  string(APPEND zuz_win_def "    ${name} @${ordinal}\n")
endforeach()
file(WRITE ${zuz_gen}/zuzezavu_win32.def "${zuz_win_def}")

set(zuz_module_objects "")
foreach(area zuz_plugin zuz_photocd zuz_color zuz_ui zuz_fixmath)
  list(APPEND zuz_module_objects $<TARGET_OBJECTS:${area}>)
endforeach()

add_library(ZUZEZAVU SHARED ${CMAKE_SOURCE_DIR}/plugin/dll_main_win32.cpp
  ${zuz_gen}/zuzezavu_win32.def ${ZUZ_MODULE_RESOURCES} ${zuz_module_objects})
target_link_libraries(ZUZEZAVU PUBLIC zuzezavu_headers PRIVATE zuz_module_settings win16 PCDLIB)
# ZUZEZAVU.DLL, not libZUZEZAVU.dll; stdcall names undecorated as the
# module definition gives them.
set_target_properties(ZUZEZAVU PROPERTIES PREFIX "" SUFFIX ".DLL")
target_link_options(ZUZEZAVU PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
set_source_files_properties(${CMAKE_SOURCE_DIR}/plugin/dll_main_win32.cpp PROPERTIES
  COMPILE_DEFINITIONS ZUZ_HEAP_SIZE=${zuz_heap_size})
set_source_files_properties(${ZUZ_MODULE_RESOURCES} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
set(ZUZ_MODULE_DEF ${ZUZ_DEF_FILE} CACHE INTERNAL "")
add_dependencies(ZUZEZAVU zuz_resources)
