# What `cmake --install BUILD --prefix P` puts under P, for a host developer:
#
#   lib/        libZUZEZAVU.so (the module), libPCDLIB.so, libwin16.so
#   bin/        qvhost and pcdtool (with the tools), and libZUZEZAVU.so as a
#               link to lib/: qvhost loads the module from its own folder
#   share/man/man1/qvhost.1  qvhost's manual page (with the tools)
#   include/    zuzezavu/, pcdlib/, win16/: the public headers
#   lib/pkgconfig/       win16.pc, pcdlib.pc, zuzezavu.pc (its variable
#               `module` is the module's file)
#   lib/cmake/zuzezavu/  find_package(zuzezavu): zuzezavu::headers,
#               zuzezavu::win16, zuzezavu::pcdlib, and zuzezavu::module, the
#               module's file for LoadLibrary (it is not linked)
#
# Installed programs and libraries find each other through run paths
# relative to their own folder, and the package files name the prefix
# relative to themselves, so the prefix may be moved.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers: what a host includes, C and C++ each (tests/install
# compiles every one alone in both).
set(ZUZ_PUBLIC_HEADERS
  plugin/include/zuzezavu/host_block.h
  plugin/include/zuzezavu/results.h
  plugin/include/zuzezavu/zuzezavu.h
  fixmath/include/zuzezavu/fixmath.h
  platform/pcdlib/include/pcdlib/pcdlib.h
  platform/pcdlib/include/pcdlib/pcdlib_status.h
  platform/win16/include/win16/win16.h
  platform/win16/include/win16/win16_flags.h
  platform/win16/include/win16/win16_frontend.h
  platform/win16/include/win16/win16_module.h)
# Headers of an include folder that are not installed: the writer's C++
# interface belongs to a static library of the tools and tests; the Windows
# build's view of the platform is only for that build.
set(zuz_build_only_headers platform/pcdlib/include/pcdlib/pcd_writer.h
  platform/win32/include/win32/win16_api.h)

# Every header of an include folder is one or the other, so that a new
# public header cannot be left out of the installation unnoticed.
file(GLOB zuz_found_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/*/include/*/*.h ${CMAKE_SOURCE_DIR}/platform/*/include/*/*.h)
set(zuz_unlisted ${zuz_found_headers})
list(REMOVE_ITEM zuz_unlisted ${ZUZ_PUBLIC_HEADERS} ${zuz_build_only_headers})
set(zuz_gone ${ZUZ_PUBLIC_HEADERS} ${zuz_build_only_headers})
list(REMOVE_ITEM zuz_gone ${zuz_found_headers})
if(zuz_unlisted OR zuz_gone)
  message(FATAL_ERROR "cmake/ZuzInstall.cmake: the header lists do not match the include "
    "folders (not listed: ${zuz_unlisted}; listed but missing: ${zuz_gone})")
endif()

# ZUZ_PUBLIC_INCLUDE_DIRS: the include folders of the public headers.
set(ZUZ_PUBLIC_INCLUDE_DIRS "")
foreach(header IN LISTS ZUZ_PUBLIC_HEADERS)
  string(REGEX MATCH "^(.*/include)/(.*)/[^/]*$" _ ${header})
  list(APPEND ZUZ_PUBLIC_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${CMAKE_MATCH_2})
endforeach()
list(REMOVE_DUPLICATES ZUZ_PUBLIC_INCLUDE_DIRS)

# ---- Libraries, module and programs -----------------------------------------
file(RELATIVE_PATH zuz_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(zuz_module_file ${CMAKE_SHARED_LIBRARY_PREFIX}ZUZEZAVU${CMAKE_SHARED_LIBRARY_SUFFIX})

set_target_properties(zuzezavu_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(PCDLIB PROPERTIES EXPORT_NAME pcdlib INSTALL_RPATH "$ORIGIN")
install(TARGETS win16 PCDLIB win16_headers pcdlib_headers zuzezavu_headers
  EXPORT zuzezavuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The module runs from lib/ (loaded by a host by its file) and from bin/
# through the link beside qvhost: its run path serves both.
set_target_properties(ZUZEZAVU PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${zuz_bin_to_lib}")
install(TARGETS ZUZEZAVU LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
string(CONFIGURE [[
  set(zuz_link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/@zuz_module_file@")
  message(STATUS "Installing: ${zuz_link} -> @zuz_bin_to_lib@/@zuz_module_file@")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
  file(CREATE_LINK "@zuz_bin_to_lib@/@zuz_module_file@" "${zuz_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zuz_link}")
]] zuz_link_code @ONLY)
install(CODE "${zuz_link_code}")

if(ZUZ_BUILD_TOOLS)
  set_target_properties(qvhost pcdtool PROPERTIES INSTALL_RPATH "$ORIGIN/${zuz_bin_to_lib}")
  install(TARGETS qvhost pcdtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/host/qvhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---- CMake package ------------------------------------------------------------
set(zuz_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zuzezavu)
set(ZUZ_MODULE_INSTALLED ${CMAKE_INSTALL_LIBDIR}/${zuz_module_file})
install(EXPORT zuzezavuTargets NAMESPACE zuzezavu:: DESTINATION ${zuz_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zuzezavuConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/zuzezavuConfig.cmake
  INSTALL_DESTINATION ${zuz_cmake_dir}
  PATH_VARS ZUZ_MODULE_INSTALLED)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zuzezavuConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/zuzezavuConfig.cmake
  ${CMAKE_BINARY_DIR}/package/zuzezavuConfigVersion.cmake DESTINATION ${zuz_cmake_dir})

# ---- pkg-config ---------------------------------------------------------------
file(RELATIVE_PATH zuz_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" zuz_pc_to_prefix "${zuz_pc_to_prefix}")

# zuz_install_pkg_config(NAME DESCRIPTION [REQUIRES pkg...] [LIBS flags...]
#                        [VARIABLES name=value...]): lib/pkgconfig/NAME.pc,
# whose Cflags give the public headers.
function(zuz_install_pkg_config name description)
  cmake_parse_arguments(PC "" "" "REQUIRES;LIBS;VARIABLES" ${ARGN})
  set(text "prefix=\${pcfiledir}/${zuz_pc_to_prefix}\n"
    "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
    "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n")
  foreach(variable IN LISTS PC_VARIABLES)
    list(APPEND text "${variable}\n")
  endforeach()
  list(APPEND text "\nName: ${name}\nDescription: ${description}\n"
    "Version: ${PROJECT_VERSION}\n")
  if(PC_REQUIRES)
    list(JOIN PC_REQUIRES ", " requires)
    list(APPEND text "Requires: ${requires}\n")
  endif()
  list(APPEND text "Cflags: -I\${includedir}\n")
  if(PC_LIBS)
    list(JOIN PC_LIBS " " libs)
    list(APPEND text "Libs: ${libs}\n")
  endif()
  string(CONCAT text ${text})
  file(WRITE ${CMAKE_BINARY_DIR}/package/${name}.pc "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/package/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

zuz_install_pkg_config(win16 "The Windows 3.x layer that loads win16 modules"
  LIBS "-L\${libdir}" -lwin16)
zuz_install_pkg_config(pcdlib "The Photo CD access library (its previews are win16 memory)"
  REQUIRES win16 LIBS "-L\${libdir}" -lPCDLIB)
zuz_install_pkg_config(zuzezavu "The ZUZEZAVU image format module's interface, for a host that loads it with win16"
  REQUIRES win16 VARIABLES "module=\${libdir}/${zuz_module_file}")
