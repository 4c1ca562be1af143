# zuz_codecs: libtiff, libpng and libjpeg for qvhost's writers.
#
# ZUZ_STATIC_CODECS (ON when every archive below is found): link them and
# what libtiff is built with from their static archives, so that qvhost
# starts without loading and relocating a dozen shared libraries (and
# takes only the codecs' code it calls). OFF: the shared libraries.
find_package(TIFF REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)

# In link order: each archive before the ones it calls.
set(zuz_codec_archives tiff png16 webp Lerc jbig zstd lzma jpeg deflate z)
set(zuz_codec_archives_found ON)
foreach(name IN LISTS zuz_codec_archives)
  find_library(ZUZ_ARCHIVE_${name} NAMES lib${name}.a)
  if(NOT ZUZ_ARCHIVE_${name})
    set(zuz_codec_archives_found OFF)
  endif()
endforeach()
option(ZUZ_STATIC_CODECS "Link libtiff, libpng, libjpeg and libtiff's codecs statically"
  ${zuz_codec_archives_found})

add_library(zuz_codecs INTERFACE)
if(ZUZ_STATIC_CODECS)
  if(NOT zuz_codec_archives_found)
    message(FATAL_ERROR "ZUZ_STATIC_CODECS is ON but a codec's static archive is missing")
  endif()
  foreach(name IN LISTS zuz_codec_archives)
    target_link_libraries(zuz_codecs INTERFACE ${ZUZ_ARCHIVE_${name}})
  endforeach()
  target_include_directories(zuz_codecs INTERFACE
    ${TIFF_INCLUDE_DIRS} ${PNG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
  # libLerc is C++ (its runtime comes with ours); the rest need libm and threads.
  target_link_libraries(zuz_codecs INTERFACE m Threads::Threads)
  message(STATUS "qvhost's codecs: static archives")
else()
  target_link_libraries(zuz_codecs INTERFACE TIFF::TIFF PNG::PNG JPEG::JPEG)
  message(STATUS "qvhost's codecs: shared libraries")
endif()
