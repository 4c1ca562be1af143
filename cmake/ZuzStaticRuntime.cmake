# ZUZ_STATIC_CXX_RUNTIME: qvhost, pcdtool and the shared libraries they load
# at start (libwin16, libPCDLIB) take what they use of the C++ runtime
# from libstdc++.a, so that starting them loads and relocates no
# libstdc++.so (about a third of qvhost's start). Each library keeps its
# copy to itself (--exclude-libs; libPCDLIB exports only Pcd* anyway).
# Sound only while nothing throws across these libraries' interfaces and all
# copies allocate through malloc, so it is off by default: several copies of
# the runtime in one process save about 0.3 ms of a start, and a host that
# loads libPCDLIB beside its own C++ code is better served by one. Never
# under the sanitizers and the fuzzer, whose runtimes replace operator new.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS} -print-file-name=libstdc++.a
  OUTPUT_VARIABLE zuz_libstdcxx_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
option(ZUZ_STATIC_CXX_RUNTIME "Link libstdc++ statically into qvhost, pcdtool, libwin16, libPCDLIB"
  OFF)
if(ZUZ_STATIC_CXX_RUNTIME AND IS_ABSOLUTE "${zuz_libstdcxx_archive}" AND NOT ZUZ_SANITIZE
   AND NOT ZUZ_BUILD_FUZZ AND NOT WIN32)
  foreach(target win16 PCDLIB qvhost pcdtool)
    if(TARGET ${target})
      target_link_options(${target} PRIVATE -static-libstdc++ LINKER:--exclude-libs,libstdc++.a)
    endif()
  endforeach()
endif()
