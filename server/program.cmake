# The halvane program: the entry, start-up and shutdown.
target_sources(halvane_core PRIVATE HeadlessInterfaceUnit.cpp OptionFileModeUnit.cpp ProgramFolderUnit.cpp)

if(TARGET halvane_gui)
  add_executable(halvane main.cpp StartInterfaceUnit.cpp)
  target_link_libraries(halvane PRIVATE halvane_gui halvane_core)
  # libtarnel.so is found beside the program in the build, so a vendor build of it can be
  # dropped in there; packaging/ sets where an installed program looks.
  set_target_properties(halvane PROPERTIES BUILD_RPATH "$ORIGIN")
endif()
