# Tarnel.dll, the stand-in for the vendor's encoder library on Windows, 32-bit (standard calling
# convention) or 64-bit, included by ../CMakeLists.txt under a MinGW-w64 toolchain. It exports
# exactly the four plain names of tarnel.def, links the C and C++ runtimes in (system DLLs only
# beside it), and carries a version resource that calls it a stand-in, so that an installer can
# tell it from the vendor's DLL. Beside it, libtarnel.dll.a: the import library a program links
# Tarnel.dll by, made by dlltool from the names a caller compiled with tarnel.h asks for.
enable_language(RC)

set(TARNEL_RC ${CMAKE_CURRENT_BINARY_DIR}/tarnel_version.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${TARNEL_RC} @ONLY)

add_library(tarnel SHARED tarnel.h tarnel.cpp tarnel_platform.h tarnel_win32.cpp
                          tarnel.def ${TARNEL_RC})
target_include_directories(tarnel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tarnel PRIVATE TARNEL_EXPORT= WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
target_link_libraries(tarnel PRIVATE halvane_platform_file shell32 kernel32)
# The def file names the exports undecorated; the linker matches them to the stdcall symbols
# (_Name@n) of the 32-bit build. The import library it would make from those names alone could
# not link a stdcall caller, so it goes aside and dlltool makes the real one.
target_link_options(tarnel PRIVATE
  -static -static-libgcc -static-libstdc++
  -Wl,--enable-stdcall-fixup
  -Wl,--no-undefined)
set_target_properties(tarnel PROPERTIES
  OUTPUT_NAME Tarnel
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linker-implib)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # One calling convention on x86-64, and no decoration.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/tarnel-import.def import_def)
  string(REGEX REPLACE "@[0-9]+" "" import_def "${import_def}")
  set(TARNEL_IMPORT_DEF ${CMAKE_CURRENT_BINARY_DIR}/tarnel-import-x64.def)
  file(WRITE ${TARNEL_IMPORT_DEF} "${import_def}")
else()
  set(TARNEL_IMPORT_DEF ${CMAKE_CURRENT_SOURCE_DIR}/tarnel-import.def)
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/libtarnel.dll.a
  COMMAND ${CMAKE_DLLTOOL} -k -d ${TARNEL_IMPORT_DEF} -D Tarnel.dll
          -l ${CMAKE_BINARY_DIR}/libtarnel.dll.a
  DEPENDS ${TARNEL_IMPORT_DEF}
  COMMENT "Making the import library of Tarnel.dll"
  VERBATIM)
add_custom_target(tarnel_import_lib ALL DEPENDS ${CMAKE_BINARY_DIR}/libtarnel.dll.a)
