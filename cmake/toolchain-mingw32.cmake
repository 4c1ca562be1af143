# 32-bit Windows with Debian's i686-w64-mingw32 compilers. Programs built
# here run on the build machine under Wine (the tests' emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZUZ_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: std::mutex and std::thread (libwinpthread, linked
# statically).
set(CMAKE_C_COMPILER ${ZUZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUZ_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${ZUZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${ZUZ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The C++ runtime goes into each binary, so that the DLLs and qvhost.exe
# need nothing beside them but each other.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

find_program(ZUZ_WINE wine)
if(ZUZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUZ_WINE})
endif()
