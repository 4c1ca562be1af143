# fake_pcdlib: the scriptable stand-in for the Photo CD access library that
# unit tests of the module link instead of libPCDLIB. Included from
# tests/support/CMakeLists.txt.
add_library(fake_pcdlib STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_pcdlib.cpp)
target_include_directories(fake_pcdlib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(fake_pcdlib PUBLIC pcdlib_headers win16_headers)
