# Builds libZUZEZAVU from the area object libraries, with its export list and
# module table derived from plugin/zuzezavu.def (the one source of names,
# ordinals and name tables) and its compiled 16-bit resources embedded.

include(ZuzDefFile)

set(zuz_gen ${CMAKE_BINARY_DIR}/generated)
set(zuz_map "{\n  global:\n")
set(zuz_decls "")
set(zuz_entries "")
foreach(entry IN LISTS zuz_exports)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 ordinal)
  list(GET parts 2 resident)
  set(flags 0)
  if(resident)
    set(flags WIN16_EXPORT_RESIDENT)
  endif()
  string(APPEND zuz_map "    ${name};\n")
  string(APPEND zuz_decls "extern void ${name}(void);\n")
  string(APPEND zuz_entries "    {${ordinal}, ${flags}, \"${name}\", ${name}},\n")
endforeach()
string(APPEND zuz_map "  local: *;\n};\n")
file(WRITE ${zuz_gen}/zuzezavu.map "${zuz_map}")

if(NOT ZUZ_MODULE_RESOURCES)
  message(FATAL_ERROR "the module's resources are not compiled (ui/CMakeLists.txt)")
endif()
set(zuz_res_decl "extern const BYTE zuz_resources[];\nextern const BYTE zuz_resources_end[];\n")
set(zuz_res_ref "zuz_resources, zuz_resources_end")
set(zuz_res_src ${zuz_gen}/zuzezavu_res.S)
file(WRITE ${zuz_res_src}
  "/* The module's compiled 16-bit resources. */\n"
  "    .section .rodata\n"
  "    .balign 16\n"
  "    .globl zuz_resources\n    .hidden zuz_resources\n"
  "zuz_resources:\n"
  "    .incbin \"${ZUZ_MODULE_RESOURCES}\"\n"
  "    .globl zuz_resources_end\n    .hidden zuz_resources_end\n"
  "zuz_resources_end:\n"
  "    .section .note.GNU-stack,\"\",@progbits\n")
set_source_files_properties(${zuz_res_src} PROPERTIES OBJECT_DEPENDS ${ZUZ_MODULE_RESOURCES})

file(WRITE ${zuz_gen}/zuzezavu_table.c
"/* Generated from plugin/zuzezavu.def: the module table of ${zuz_module_name}. */\n"
"#include \"win16/win16_module.h\"\n\n"
"${zuz_decls}\n"
"extern int16_t LibMain(HINSTANCE, WORD, WORD, LPSTR);\n"
"${zuz_res_decl}\n"
"static const Win16Export zuz_exports[${zuz_export_count}] = {\n${zuz_entries}};\n\n"
"__attribute__((section(\"win16_module\"), used))\n"
"const Win16ModuleTable zuz_module_table = {\n"
"    WIN16_MODULE_MAGIC, ${zuz_export_count}, ${zuz_heap_size},\n"
"    \"${zuz_module_name}\", \"${zuz_description}\",\n"
"    LibMain, zuz_exports, ${zuz_res_ref}};\n")

set(zuz_module_objects "")
foreach(area IN LISTS ZUZ_MODULE_AREAS)
  list(APPEND zuz_module_objects $<TARGET_OBJECTS:zuz_${area}>)
endforeach()

add_library(ZUZEZAVU SHARED ${zuz_gen}/zuzezavu_table.c ${zuz_res_src} ${zuz_module_objects})
target_link_libraries(ZUZEZAVU PUBLIC zuzezavu_headers PRIVATE zuz_module_settings win16 PCDLIB)
target_link_options(ZUZEZAVU PRIVATE "LINKER:--version-script=${zuz_gen}/zuzezavu.map")
set_target_properties(ZUZEZAVU PROPERTIES LINK_DEPENDS ${zuz_gen}/zuzezavu.map)
set(ZUZ_MODULE_DEF ${ZUZ_DEF_FILE} CACHE INTERNAL "")
add_dependencies(ZUZEZAVU zuz_resources)
