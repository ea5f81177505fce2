# Build rules shared by every folder: compiler flags of the libraries, the
# two ways a library gets its resources, and the test registration.

set(LESSON_ROOT ${CMAKE_SOURCE_DIR})

if(WIN32)
  # Cross-compiled programs run under Wine, one prefix per build tree.
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-env.in ${CMAKE_BINARY_DIR}/wine-env @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  find_program(WINE_PROGRAM wine REQUIRED)
  find_program(WINESERVER_PROGRAM wineserver REQUIRED)
  find_program(WINEBOOT_PROGRAM wineboot REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-env;${WINE_PROGRAM})
  set(LESSON_WINDRES ${CMAKE_RC_COMPILER})
else()
  find_program(LESSON_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres REQUIRED)
endif()

# Flags of all library code: no exceptions, no RTTI, no runtime hidden behind
# the compiler's back, so that the PE DLLs can link without a C runtime.
set(LESSON_LIBRARY_OPTIONS -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-stack-protector -Wall -Wextra)
if(NOT WIN32)
  list(APPEND LESSON_LIBRARY_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -fPIC)
endif()

if(LESSON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(lesson_library_code target)
  target_compile_options(${target} PRIVATE ${LESSON_LIBRARY_OPTIONS})
  target_include_directories(${target} PUBLIC ${LESSON_ROOT}/platform/include ${LESSON_ROOT})
endfunction()

# A user-code library of the lesson host: VNINT32.U32 or SQLGATE.U32, a PE
# DLL with its .def exports and .rc resources, or natively a shared object of
# the same name whose resources are embedded from the same .rc file.
function(lesson_user_library target)
  cmake_parse_arguments(ARG "" "NAME;DEF;RC" "SOURCES;LIBRARIES;WINDOWS_IMPORTS" ${ARGN})
  if(WIN32)
    add_library(${target} SHARED ${ARG_SOURCES} ${ARG_RC} ${ARG_DEF}
                $<TARGET_OBJECTS:lesson_freestanding>)
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    target_link_options(${target} PRIVATE -nostdlib -Wl,-e,_DllMain@12 -Wl,--enable-stdcall-fixup
                        -Wl,--no-insert-timestamp)
    target_link_libraries(${target} PRIVATE ${ARG_WINDOWS_IMPORTS} kernel32 gcc)
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_NAME}
                          LINKER_LANGUAGE CXX)
  else()
    lesson_native_resources(${target}_resources ${ARG_RC})
    add_library(${target} SHARED ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} ${target}_resources native_dll_entry winplatform)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_NAME})
  endif()
  lesson_library_code(${target})
endfunction()

# A file that ships: it goes to the build's bin/ folder, apart from the test
# programs in test-bin/. The PE linker stamps no time into it, so that two
# builds of one commit give the same bytes.
function(lesson_deliverable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LESSON_DELIVERABLE_DIR}
                        LIBRARY_OUTPUT_DIRECTORY ${LESSON_DELIVERABLE_DIR})
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endif()
endfunction()

# Natively a library carries the .res image that windres makes of its .rc
# file in a section ".rsrc", where the layer's FindResourceA finds it.
function(lesson_native_resources target rcfile)
  get_filename_component(rcname ${rcfile} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${rcname}.res)
  add_custom_command(OUTPUT ${res}
    COMMAND ${LESSON_WINDRES} -O res -I ${CMAKE_CURRENT_SOURCE_DIR} -i ${rcfile} -o ${res}
    DEPENDS ${rcfile} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Compiling resources of ${rcname}")
  add_library(${target} OBJECT ${LESSON_ROOT}/platform/native/embedded_resources.cpp)
  target_compile_definitions(${target} PRIVATE LESSON_RESOURCE_FILE="${res}")
  set_source_files_properties(${LESSON_ROOT}/platform/native/embedded_resources.cpp
    TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${res})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# GoogleTest from the sources that Debian ships, built for this target.
if(LESSON_TESTS AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The CTest labels of the tests. Every test carries the area it lives in,
# the name of its folder under tests/, and the libraries whose code it runs,
# linked or loaded, so that a change of one library can be checked with
# `ctest -L <library>`:
#   vnint32   VNINT32 (cmi/)
#   sqlgate   SQLGATE (odbc/)
#   sqlgate16 the 16-bit SQLGATE.UCD and its driver manager (odbc16/)
#   host      the lesson host (host/): its code or the lessonhost program
#   runtime   the C-library services of platform/runtime/, tested directly
#   platform  the Windows services: natively the layer of platform/native/,
#             on the Windows build the system under Wine
#   toolchain16  the 16-bit toolchain: tools/ne_writer and odbc16/glue
# The libraries of a test are named where it is registered: LABELS of
# lesson_add_test, or lesson_test_labels for a test added by add_test.
# Beside them a test may carry `slow`: the stress suites (many processes,
# kills, a fault at every call), which a quick loop leaves out with
# `ctest -LE slow`.
set(LESSON_TEST_LIBRARY_LABELS vnint32 sqlgate sqlgate16 host runtime platform toolchain16)
set(LESSON_TEST_OTHER_LABELS slow)

function(lesson_test_labels)
  cmake_parse_arguments(ARG "" "" "TESTS;LABELS" ${ARGN})
  foreach(label IN LISTS ARG_LABELS)
    if(NOT label IN_LIST LESSON_TEST_LIBRARY_LABELS AND NOT label IN_LIST LESSON_TEST_OTHER_LABELS)
      message(FATAL_ERROR "test label ${label} is not one of ${LESSON_TEST_LIBRARY_LABELS}")
    endif()
  endforeach()
  if(ARG_LABELS)
    set_property(TEST ${ARG_TESTS} APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
  # Once per folder: the area labels and the check below, when the folder
  # is done (a test's properties can only be set in its own folder).
  get_property(scheduled DIRECTORY PROPERTY lesson_test_labels_checked)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY lesson_test_labels_checked YES)
    cmake_language(DEFER CALL lesson_label_folder_tests)
  endif()
endfunction()

# Gives every test of the current folder its area label, and stops the
# configure step at a test that names no library: it would be missing from
# `ctest -L <library>`. The fixtures' start and stop need none.
function(lesson_label_folder_tests)
  file(RELATIVE_PATH area ${LESSON_ROOT}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${area}")
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    get_test_property(${test} FIXTURES_SETUP setup)
    get_test_property(${test} FIXTURES_CLEANUP cleanup)
    set(named NO)
    foreach(label IN LISTS labels)
      if(label IN_LIST LESSON_TEST_LIBRARY_LABELS)
        set(named YES)
      endif()
    endforeach()
    if(NOT named AND NOT setup AND NOT cleanup)
      message(FATAL_ERROR "test ${test} (tests/${area}) names no library it runs: give it LABELS in "
                          "lesson_add_test or call lesson_test_labels (cmake/LessonBuild.cmake)")
    endif()
    set_property(TEST ${test} APPEND PROPERTY LABELS ${area})
  endforeach()
endfunction()

# One test executable per group of related cases, registered as one CTest
# test: a Wine start per test case would make the windows build crawl.
# LABELS: the libraries whose code it runs (see lesson_test_labels).
function(lesson_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LIBRARIES} gtest)
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(WIN32)
    # All windows tests share the prefix and its Windows directory.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
                         RESOURCE_LOCK windows_directory)
  endif()
  if(ARG_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
  endif()
  lesson_test_labels(TESTS ${name} LABELS ${ARG_LABELS})
endfunction()
