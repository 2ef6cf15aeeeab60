# halvane-server.exe: the console program and Windows service, from the same core as on Linux,
# with its own entry, a version resource and a manifest. The encoder library, Tarnel.dll (the
# vendor's, or the stand-in), is loaded at run time from beside the program.
enable_language(RC)
set(HALVANE_SERVER_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/halvane-server.manifest)
set(HALVANE_EVENTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/events)
configure_file(${CMAKE_CURRENT_LIST_DIR}/halvane-server.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc @ONLY)
# The message table of the service's Event Viewer entries: windmc makes the header, the resource
# script halvane-server.rc takes in, and the table's binary.
find_program(HALVANE_WINDMC NAMES ${MINGW_TRIPLE}-windmc REQUIRED)
add_custom_command(
  OUTPUT ${HALVANE_EVENTS_DIR}/HalvaneEvents.h ${HALVANE_EVENTS_DIR}/HalvaneEvents.rc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVANE_EVENTS_DIR}
  COMMAND ${HALVANE_WINDMC} -h ${HALVANE_EVENTS_DIR} -r ${HALVANE_EVENTS_DIR}
          ${CMAKE_CURRENT_LIST_DIR}/HalvaneEvents.mc
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/HalvaneEvents.mc
  COMMENT "Making the message table of the service's events"
  VERBATIM)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc APPEND PROPERTY OBJECT_DEPENDS
             ${HALVANE_EVENTS_DIR}/HalvaneEvents.rc)
add_executable(halvane-server
  ${CMAKE_CURRENT_LIST_DIR}/ServerMainWin32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceEventsWin32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceInstallWin32.cpp
  ${HALVANE_EVENTS_DIR}/HalvaneEvents.h
  ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc)
target_include_directories(halvane-server PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${HALVANE_EVENTS_DIR})
target_link_libraries(halvane-server PRIVATE halvane_core advapi32 shell32)
# It needs system DLLs only: the C and C++ runtimes and the thread library are linked in.
target_link_options(halvane-server PRIVATE -static -static-libgcc -static-libstdc++)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc APPEND PROPERTY OBJECT_DEPENDS
             ${HALVANE_SERVER_MANIFEST})

# Halvane.exe, the window program, links as halvane-server.exe does.
include(${CMAKE_CURRENT_LIST_DIR}/../win32/program.cmake)
