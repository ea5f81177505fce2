# Checks that libwinplatform.so defines in its dynamic symbol table exactly
# the functions that its header declares with PLATFORM_API, and nothing else.
#   -DMODULE=libwinplatform.so -DNM=nm -DHEADER=windows_native.h
cmake_minimum_required(VERSION 3.20)

file(STRINGS ${HEADER} declarations REGEX "^PLATFORM_API ")
set(expected "")
foreach(line IN LISTS declarations)
  if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
    list(APPEND expected ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT expected)

execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${dump}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES " ([A-Za-z_][A-Za-z0-9_@.]*)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "${MODULE}: exported but not declared [${extra}]; declared but not exported [${missing}]")
endif()
