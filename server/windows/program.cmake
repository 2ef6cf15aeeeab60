# halvane-server.exe: the console program and Windows service, from the same core as on Linux,
# with its own entry, a version resource and a manifest. The encoder library is linked by a
# static import of Tarnel.dll (the vendor's, or the stand-in), through the target `tarnel` that
# windows/CMakeLists.txt makes from the import library.
enable_language(RC)
set(HALVANE_SERVER_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/halvane-server.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/halvane-server.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc @ONLY)
add_executable(halvane-server
  ${CMAKE_CURRENT_LIST_DIR}/ServerMainWin32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceInstallWin32.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc)
target_include_directories(halvane-server PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(halvane-server PRIVATE halvane_core advapi32 shell32)
# Beside it only Tarnel.dll and system DLLs: the C and C++ runtimes and the thread library are
# linked in.
target_link_options(halvane-server PRIVATE -static -static-libgcc -static-libstdc++)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/halvane-server.rc APPEND PROPERTY OBJECT_DEPENDS
             ${HALVANE_SERVER_MANIFEST})

# Halvane.exe, the window program, links as halvane-server.exe does.
include(${CMAKE_CURRENT_LIST_DIR}/../win32/program.cmake)
