# What each folder configured on its own (the Windows builds of scripts/build-windows.sh) sets
# right after its project(), as the top-level CMakeLists.txt does for the whole tree: C++20
# without extensions, C11, a Release build unless one is named, and the warnings, as errors
# with HALVANE_WERROR.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
add_compile_options(-Wall -Wextra)
option(HALVANE_WERROR "Treat compiler warnings as errors" OFF)
if(HALVANE_WERROR)
  add_compile_options(-Werror)
endif()
