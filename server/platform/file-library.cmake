# The platform layer's files (FileUnit.h) as a library of their own, so that the server's core,
# the encoder stand-in and ostrel-sim read, append and replace files one way. Each of them
# includes this file (the whole tree's build at its top, before any of them); the first to do so
# in a build defines the library.
include_guard(GLOBAL)

set(halvane_file_shared ${CMAKE_CURRENT_LIST_DIR}/FileUnit.h
    ${CMAKE_CURRENT_LIST_DIR}/FileTemporaryUnit.h ${CMAKE_CURRENT_LIST_DIR}/FileTemporary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileKind.cpp)
if(WIN32)
  add_library(halvane_platform_file STATIC ${halvane_file_shared}
    ${CMAKE_CURRENT_LIST_DIR}/FileWin32.cpp
    # Text between UTF-8 and the wide strings every named file and folder goes through.
    ${CMAKE_CURRENT_LIST_DIR}/Win32TextUnit.h ${CMAKE_CURRENT_LIST_DIR}/Win32TextUnit.cpp)
  target_compile_definitions(halvane_platform_file PRIVATE WIN32_LEAN_AND_MEAN UNICODE _UNICODE
                                                           NOMINMAX)
  # The access lists of files.
  target_link_libraries(halvane_platform_file PUBLIC advapi32)
else()
  add_library(halvane_platform_file STATIC ${halvane_file_shared}
    ${CMAKE_CURRENT_LIST_DIR}/FilePosix.cpp)
endif()
target_include_directories(halvane_platform_file PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# libtarnel.so links it too, and must export its four names alone.
set_target_properties(halvane_platform_file PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
