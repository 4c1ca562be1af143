# ZUZ_STATIC_CXX_RUNTIME: qvhost, pcdtool and the shared libraries they load
# at start (libwin16, libPCDLIB) take the parts of the C++ runtime they use
# from libstdc++.a, so that starting them loads and relocates no
# libstdc++.so (about a third of qvhost's start). Each library keeps its
# copy to itself (--exclude-libs; libPCDLIB exports only Pcd* anyway).
# Sound because nothing throws across these libraries' interfaces and all
# copies allocate through malloc. Off by default under the sanitizers and
# the fuzzer, whose runtimes replace operator new, and where qvhost is not
# built (it is for qvhost's start).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS} -print-file-name=libstdc++.a
  OUTPUT_VARIABLE zuz_libstdcxx_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
set(zuz_static_runtime_default OFF)
if(IS_ABSOLUTE "${zuz_libstdcxx_archive}" AND ZUZ_BUILD_TOOLS AND NOT ZUZ_SANITIZE
   AND NOT ZUZ_BUILD_FUZZ AND NOT WIN32)
  set(zuz_static_runtime_default ON)
endif()
option(ZUZ_STATIC_CXX_RUNTIME "Link libstdc++ statically into qvhost, pcdtool, libwin16, libPCDLIB"
  ${zuz_static_runtime_default})
if(ZUZ_STATIC_CXX_RUNTIME)
  foreach(target win16 PCDLIB qvhost pcdtool)
    if(TARGET ${target})
      target_link_options(${target} PRIVATE -static-libstdc++ LINKER:--exclude-libs,libstdc++.a)
    endif()
  endforeach()
endif()
