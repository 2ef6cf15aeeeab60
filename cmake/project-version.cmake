# HALVANE_PROJECT_VERSION: the version that the top-level project() names once, for the parts
# that are also configured on their own (the Windows builds of scripts/build-windows.sh).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt halvane_project_line
     REGEX "^project\\(Halvane VERSION [0-9.]+")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" HALVANE_PROJECT_VERSION
       "${halvane_project_line}")
if(NOT HALVANE_PROJECT_VERSION)
  message(FATAL_ERROR "no project version found in ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt")
endif()
