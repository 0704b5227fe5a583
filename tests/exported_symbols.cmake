# The symbols that the shared library defines for its users
# (nm -D --defined-only) are exactly those of the committed list, and the
# list names exactly what the public headers declare METOZ_API: a routine
# that stopped being exported, a declaration left out of the list (and so of
# the version script) or an internal symbol that leaked out fails.
# Run with -DNM=<nm> -DLIBRARY=<libmetoz.so> -DLIST=<exported_symbols.txt>
# -DHEADERS=<header;header>.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(defined)
foreach(row IN LISTS rows)
  # "<address> <type> <name>"; the version node of the script ("A") is no
  # symbol of the library's own.
  if(row MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND defined ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT defined)
file(STRINGS ${LIST} expected)
list(SORT expected)
set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
if(extra OR missing)
  message(FATAL_ERROR "exported symbols differ from ${LIST}:\n"
    "  exported but not listed: ${extra}\n  listed but not exported: ${missing}")
endif()
set(declared)
foreach(header IN LISTS HEADERS)
  file(STRINGS ${header} lines REGEX "^(extern )?METOZ_API ")
  foreach(line IN LISTS lines)
    if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[([]")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
set(undeclared ${expected})
list(REMOVE_ITEM undeclared ${declared})
set(unlisted ${declared})
list(REMOVE_ITEM unlisted ${expected})
if(undeclared OR unlisted)
  message(FATAL_ERROR "${LIST} differs from the public headers' declarations:\n"
    "  declared but not listed: ${unlisted}\n  listed but not declared: ${undeclared}")
endif()
list(LENGTH defined n)
message(STATUS "${n} exported symbols, as listed")
