# Halvane.exe: the interface server with its native Windows window (GUI subsystem), from the same
# core as halvane-server.exe and linked as it is: the C and C++ runtimes linked in, Tarnel.dll
# loaded at run time. Its icons are drawn by make_icons.py at build time; the manifest asks for
# common controls 6 and per-monitor DPI awareness.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(HALVANE_ICONS_DIR ${CMAKE_CURRENT_BINARY_DIR}/win32-icons)
set(halvane_icons card option key about exit padlock check cross)
list(TRANSFORM halvane_icons PREPEND ${HALVANE_ICONS_DIR}/)
list(TRANSFORM halvane_icons APPEND .ico)
add_custom_command(OUTPUT ${halvane_icons}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_icons.py ${HALVANE_ICONS_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_icons.py
  COMMENT "Drawing the icons of Halvane.exe"
  VERBATIM)

block(SCOPE_FOR VARIABLES)
  set(CMAKE_CURRENT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Halvane.manifest.in
                 ${CMAKE_CURRENT_BINARY_DIR}/Halvane.manifest @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Halvane.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Halvane.rc
                 @ONLY)
endblock()
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/Halvane.rc APPEND PROPERTY OBJECT_DEPENDS
             ${halvane_icons} ${CMAKE_CURRENT_BINARY_DIR}/Halvane.manifest)

add_executable(Halvane WIN32
  ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinFrontEndUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinMainFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinActivityListUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinCheckPasswordFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinChangePasswordFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinAboutFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinDoorlockTestFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinMemberTestFormUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinModeTestUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinDialogUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinMessageBoxUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinDpiUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinTextUnit.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/Halvane.rc)
target_include_directories(Halvane PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(Halvane PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_libraries(Halvane PRIVATE halvane_core comctl32 shell32 gdi32 msimg32)
target_link_options(Halvane PRIVATE -municode -static -static-libgcc -static-libstdc++)
