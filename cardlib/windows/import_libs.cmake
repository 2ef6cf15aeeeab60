# Makes the import libraries of Ostrel.dll: a def file of the names as a caller compiled with
# ostrel.h asks for them (Name@n for the 32-bit standard calling convention, read from the
# DLL's own symbols), turned by dlltool into libostrel.dll.a and Ostrel.lib whose entries
# import the undecorated names (-k). Run as:
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DDLL=<Ostrel.dll> -DDEF=<ostrel.def> -DOUT_DIR=<dir>
#         -P import_libs.cmake
execute_process(COMMAND ${NM} --defined-only -g ${DLL} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${DEF} lines)
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(symbols MATCHES "[ \n]_${name}(@[0-9]+)\n")
      set(decorated "${name}${CMAKE_MATCH_1}") # 32-bit: _Name@n
    elseif(symbols MATCHES "[ \n]${name}\n")
      set(decorated "${name}") # 64-bit: one calling convention, no decoration
    else()
      message(FATAL_ERROR "${DLL} defines no symbol for the export ${name}")
    endif()
    string(APPEND exports "    ${decorated} @${ordinal}\n")
  endif()
endforeach()
if(exports STREQUAL "")
  message(FATAL_ERROR "no exports found in ${DEF}")
endif()
set(decorated_def ${OUT_DIR}/ostrel-decorated.def)
file(WRITE ${decorated_def} "LIBRARY Ostrel.dll\nEXPORTS\n${exports}")
foreach(lib libostrel.dll.a Ostrel.lib)
  execute_process(COMMAND ${DLLTOOL} -k -d ${decorated_def} -D Ostrel.dll -l ${OUT_DIR}/${lib}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
