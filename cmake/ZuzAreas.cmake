# The tree's folders are checked before they are added: a missing one stops
# the configuration with the names of all missing ones, rather than with an
# error about a target or a file further on, or a build without that area.

# zuz_require_areas(DIR...): every DIR (relative to the current source
# folder) is a folder with a CMakeLists.txt.
function(zuz_require_areas)
  set(missing "")
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      list(APPEND missing ${dir})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} lacks ${names}: the build needs each "
      "as a folder with a CMakeLists.txt")
  endif()
endfunction()

# zuz_add_areas(DIR...): checks the folders, then adds them in order. A
# macro, so that what a folder sets with PARENT_SCOPE reaches the caller.
macro(zuz_add_areas)
  zuz_require_areas(${ARGN})
  foreach(zuz_area_dir ${ARGN})
    add_subdirectory(${zuz_area_dir})
  endforeach()
endmacro()
