# Points a MinGW-w64 build at the libraries that scripts/build-windows-libs.sh cross-built from
# Debian's source packages into HALVANE_WINDOWS_LIBS (build-windows/deps/win32 or .../win64),
# so that the same calls as on Linux find them:
#   find_package(pugixml)                               pugixml::pugixml (static)
#   pkg_check_modules(SQLITE3 IMPORTED_TARGET sqlite3)  PkgConfig::SQLITE3 (static)
#   pkg_check_modules(LIBPQ IMPORTED_TARGET libpq)      PkgConfig::LIBPQ (static, with the
#                                                       system libraries it needs; no TLS)
# Include it after project() under a MinGW toolchain.
set(HALVANE_WINDOWS_LIBS "" CACHE PATH
    "Prefix of the cross-built Windows libraries (build-windows/deps/win32 or win64)")
if(NOT HALVANE_WINDOWS_LIBS OR NOT EXISTS ${HALVANE_WINDOWS_LIBS}/lib)
  message(FATAL_ERROR "HALVANE_WINDOWS_LIBS must name the libraries that "
                      "scripts/build-windows-libs.sh made (OUT/deps/win32 or OUT/deps/win64)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${HALVANE_WINDOWS_LIBS})
list(APPEND CMAKE_PREFIX_PATH ${HALVANE_WINDOWS_LIBS})
# Only these .pc files: the build machine's own would name Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${HALVANE_WINDOWS_LIBS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
