# The programs: the program object with its start-up and shutdown, and one entry per front end.
target_sources(halvane_core PRIVATE CommandLineUnit.cpp HeadlessInterfaceUnit.cpp
                                    OptionFileModeUnit.cpp ProgramFolderUnit.cpp ProgramUnit.cpp)
set_source_files_properties(CommandLineUnit.cpp PROPERTIES
                            COMPILE_DEFINITIONS HALVANE_VERSION="${PROJECT_VERSION}")

# halvane-server: no window and no GUI library; what a service runs.
if(WIN32)
  include(${CMAKE_CURRENT_SOURCE_DIR}/windows/program.cmake)
else()
  add_executable(halvane-server ServerMain.cpp)
  target_link_libraries(halvane-server PRIVATE halvane_core)
  # libtarnel.so is found beside the program in the build, so a vendor build of it can be
  # dropped in there; packaging/ sets where an installed program looks.
  set_target_properties(halvane-server PROPERTIES BUILD_RPATH "$ORIGIN")
endif()

if(TARGET halvane_gui)
  add_executable(halvane main.cpp)
  target_link_libraries(halvane PRIVATE halvane_gui halvane_core)
  set_target_properties(halvane PROPERTIES BUILD_RPATH "$ORIGIN")
endif()
