# Ostrel.dll for Windows hosts, 32-bit (standard calling convention) or 64-bit, included by
# ../CMakeLists.txt under a MinGW-w64 toolchain. It exports exactly the names of ostrel.def,
# undecorated, with their ordinals, and links the C and C++ runtimes in, so that it needs
# system DLLs only. Beside it, libostrel.dll.a for MinGW and Ostrel.lib for Microsoft's
# linker: import libraries made by dlltool from the decorated names that a caller compiled
# with ostrel.h asks for.
enable_language(RC)

set(OSTREL_RC ${CMAKE_CURRENT_BINARY_DIR}/ostrel_version.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${OSTREL_RC} @ONLY)
# The packaging script names the host developers' zip after it.
file(WRITE ${CMAKE_BINARY_DIR}/ostrel-version.txt "${PROJECT_VERSION}\n")

add_library(ostrel SHARED ${OSTREL_SOURCES} serial_port_win32.cpp ${OSTREL_RC} ${OSTREL_DEF})
target_include_directories(ostrel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(ostrel PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
# Nothing may throw across the C interface; without exceptions nothing can.
target_compile_options(ostrel PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(ostrel PRIVATE user32 kernel32)
# The def file names the exports undecorated; the linker matches them to the stdcall symbols
# (_Name@n) of the 32-bit build. The import library the linker would make from those names
# alone could not link a stdcall caller, so it goes aside and dlltool makes the real ones.
target_link_options(ostrel PRIVATE
  -static -static-libgcc -static-libstdc++
  -Wl,--enable-stdcall-fixup
  -Wl,--no-undefined)
set_target_properties(ostrel PROPERTIES
  OUTPUT_NAME Ostrel
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker-implib)

add_custom_command(TARGET ostrel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DDLL=$<TARGET_FILE:ostrel>
          -DDEF=${OSTREL_DEF} -DOUT_DIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/import_libs.cmake
  COMMENT "Making the import libraries of Ostrel.dll"
  VERBATIM)
