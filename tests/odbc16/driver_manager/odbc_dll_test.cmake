# Drives ODBC.DLL under Wine's 16-bit Windows with the 16-bit caller
# (odbc_caller.asm) and compares what every call returned with the table
# below, case by case.
#   cmake -DWINE_ENV=<wine-env> -DWINE=<wine> -DCALLER=<ODBCCALL.EXE>
#         -DLOADER=<ODBCLOAD.EXE> -DMODULE=<ODBC.DLL> -DWORK=<temporary folder>
#         -P odbc_dll_test.cmake
# ODBCCALL.EXE imports ODBC.DLL; ODBCLOAD.EXE loads it by name at run time,
# twice, freeing it (and so running its WEP) after each round.
# The caller runs in the temporary folder, beside a copy of ODBC.DLL, where
# the 16-bit loader finds it; its files are named relative to that folder,
# as a 16-bit command line holds at most 127 bytes. Expected lines are
# literal; a line that starts with "~" is a regular expression for the
# whole line (driver messages whose wording may move).
cmake_minimum_required(VERSION 3.20)

# Each case: name, program (CALLER or LOADER), data source, statement,
# expected transcript and, if any, the Wine DLL overrides of the run.
set(case_names "")
function(odbc_case name program source statement expected)
  set(case_names ${case_names} ${name} PARENT_SCOPE)
  set(case_${name}_program "${program}" PARENT_SCOPE)
  set(case_${name}_overrides "${ARGN}" PARENT_SCOPE)
  set(case_${name}_source "${source}" PARENT_SCOPE)
  set(case_${name}_statement "${statement}" PARENT_SCOPE)
  set(case_${name}_expected "${expected}" PARENT_SCOPE)
endfunction()

# Handles come back through pointers (the transcript says 1 for a handle
# that is set) and go out again as 32-bit values;
# SQL_NTS (-3) is widened with its sign from a SWORD (SQLConnect) and passed
# as an SDWORD (SQLExecDirect); the column name, the sizes and the
# indicators come back through far pointers; a value longer than the
# 16-byte buffer comes in two pieces, the first with 01004 and SQLError's
# text; NULL gives the indicator -1; the end of the rows and of the results
# give 100.
set(values_statement
  [=[SELECT 1+1 AS two, 'abcdefghijklmnopqrstuvwxyz' AS letters, NULL AS empty]=])
set(values_transcript
  [=[SQLAllocEnv 0 1
SQLAllocConnect 0 1
SQLConnect 0
SQLAllocStmt 0 1
SQLExecDirect 0
SQLNumResultCols 0 3
SQLDescribeCol 0 1 two 3 4 10 0 1
SQLDescribeCol 0 2 letters 7 12 255 0 1
SQLDescribeCol 0 3 empty 5 12 255 0 1
SQLFetch 0
SQLGetData 0 1 1 2
SQLGetData 1 2 26 abcdefghijklmno
~SQLError 0 01004 -?[0-9]+ [0-9]+ \[SQLite\].*truncated.*
SQLGetData 0 2 11 pqrstuvwxyz
SQLGetData 0 3 -1
SQLFetch 100
SQLMoreResults 100
SQLFreeStmt 0
SQLTransact 0
SQLDisconnect 0
SQLFreeConnect 0
SQLFreeEnv 0]=])
odbc_case(values CALLER lesson_sqlite "${values_statement}" "${values_transcript}")

# Several rows, and a column name longer than the caller's 64-byte buffer:
# the driver cuts it to 63 bytes and gives that length.
odbc_case(rows CALLER lesson_sqlite
  [=[SELECT 7 AS a_column_name_of_seventy_characters_which_is_longer_than_sixty_four_ UNION ALL SELECT -8]=]
  [=[SQLAllocEnv 0 1
SQLAllocConnect 0 1
SQLConnect 0
SQLAllocStmt 0 1
SQLExecDirect 0
SQLNumResultCols 0 1
SQLDescribeCol 0 1 a_column_name_of_seventy_characters_which_is_longer_than_sixty_ 63 4 10 0 1
SQLFetch 0
SQLGetData 0 1 1 7
SQLFetch 0
SQLGetData 0 1 2 -8
SQLFetch 100
SQLMoreResults 100
SQLFreeStmt 0
SQLTransact 0
SQLDisconnect 0
SQLFreeConnect 0
SQLFreeEnv 0]=])

# A statement the database refuses: SQL_ERROR and the driver's message
# through the statement handle.
odbc_case(refused CALLER lesson_sqlite
  [=[SELEC 1]=]
  [=[SQLAllocEnv 0 1
SQLAllocConnect 0 1
SQLConnect 0
SQLAllocStmt 0 1
SQLExecDirect -1
~SQLError 0 [A-Z0-9]+ -?[0-9]+ [0-9]+ \[SQLite\].*SELEC.*syntax error.*
SQLNumResultCols -1 0
~SQLError 0 [A-Z0-9]+ 0 [0-9]+ .*Function sequence error
SQLFetch -1
~SQLError 0 [A-Z0-9]+ 0 [0-9]+ .*Function sequence error
SQLMoreResults 100
SQLFreeStmt 0
SQLTransact 0
SQLDisconnect 0
SQLFreeConnect 0
SQLFreeEnv 0]=])

# A data source that does not exist: SQLConnect fails with the driver
# manager's IM002 and its text, and the handles are still freed.
odbc_case(wrong_source CALLER lesson_no_such_source
  [=[SELECT 1]=]
  [=[SQLAllocEnv 0 1
SQLAllocConnect 0 1
SQLConnect -1
~SQLError 0 IM002 0 [0-9]+ .*Data source name not found.*
SQLFreeConnect 0
SQLFreeEnv 0]=])

# No ODBC32.DLL to load (Wine is told to leave it out): the first call
# fails with SQL_ERROR and sets the caller's handle to null; the caller
# stops there.
odbc_case(no_odbc32 CALLER lesson_sqlite
  [=[SELECT 1]=]
  [=[SQLAllocEnv -1 0]=]
  odbc32=d)

# ODBC.DLL loaded by name, its functions found by their names, freed (its
# WEP frees ODBC32.DLL) and loaded again: both rounds give the transcript
# of the first case.
odbc_case(loaded_twice LOADER lesson_sqlite "${values_statement}"
  "LoadLibrary 1\n${values_transcript}\nFreeLibrary\nLoadLibrary 1\n${values_transcript}\nFreeLibrary")

foreach(required WINE_ENV WINE CALLER LOADER MODULE WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "odbc_dll_test: -D${required}=... is missing")
  endif()
endforeach()

# take_line(text_var line_var): the first line of the text, which loses it.
function(take_line text_var line_var)
  string(FIND "${${text_var}}" "\n" end)
  if(end EQUAL -1)
    set(${line_var} "${${text_var}}" PARENT_SCOPE)
    set(${text_var} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${${text_var}}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${${text_var}}" ${rest} -1 text)
    set(${line_var} "${line}" PARENT_SCOPE)
    set(${text_var} "${text}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${MODULE} DESTINATION ${WORK})
set(failures "")
foreach(name IN LISTS case_names)
  set(output_file ${WORK}/${name}.out)
  file(WRITE ${WORK}/${name}.sql "${case_${name}_statement}")
  set(overrides "")
  if(case_${name}_overrides)
    set(overrides env WINEDLLOVERRIDES=${case_${name}_overrides})
  endif()
  set(program ${${case_${name}_program}})
  execute_process(COMMAND ${WINE_ENV} ${overrides} ${WINE} ${program} ${name}.out ${case_${name}_source} ${name}.sql
                  WORKING_DIRECTORY ${WORK} TIMEOUT 60 RESULT_VARIABLE result
                  OUTPUT_VARIABLE wine_output ERROR_VARIABLE wine_output)
  set(actual "")
  if(EXISTS ${output_file})
    file(READ ${output_file} actual)
  endif()
  set(transcript "${actual}")
  string(REPLACE "\r\n" "\n" actual "${actual}")
  string(REGEX REPLACE "\n$" "" actual "${actual}")
  # Line by line, without CMake lists: the driver's texts hold brackets and
  # semicolons, which a list would take apart.
  set(expected "${case_${name}_expected}")
  set(mismatch "")
  foreach(i RANGE 1 200)
    if(expected STREQUAL "" AND actual STREQUAL "")
      break()
    elseif(expected STREQUAL "")
      set(mismatch "more lines than expected, from line ${i}")
      break()
    elseif(actual STREQUAL "")
      set(mismatch "fewer lines than expected, from line ${i}")
      break()
    endif()
    take_line(expected want)
    take_line(actual got)
    if(want MATCHES "^~(.*)$")
      if(NOT got MATCHES "^${CMAKE_MATCH_1}$")
        set(mismatch "line ${i}: \"${got}\" does not match ${want}")
        break()
      endif()
    elseif(NOT got STREQUAL want)
      set(mismatch "line ${i}: \"${got}\" instead of \"${want}\"")
      break()
    endif()
  endforeach()
  if(mismatch)
    list(APPEND failures ${name})
    message("case ${name}: ${mismatch} (exit ${result})\n--- got:\n${transcript}\n--- wine said:\n${wine_output}")
  else()
    message("case ${name}: as expected")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "odbc_dll_test: cases that failed: ${failures}")
endif()
