# 16-bit Windows modules (NE files) from C++ and nasm sources, built by the
# windows preset with the build machine's own tools: g++ -m16 compiles the
# C++ code, nasm the glue, ld links both into one ELF file by
# odbc16/glue/ne16.ld, and tools/ne_writer (built here for the build
# machine) writes the NE module from it, a module description and the
# resources that windres compiles from an .rc file.
#
#   lesson_ne_module(<target>
#     NAME <file name>            e.g. SQLGATE.UCD
#     DESCRIPTION <file>          the module description (tools/ne_writer/ne_writer.h)
#     SOURCES <.cpp and .asm files>
#     [RC <.rc file>]             resources (the version record is rewritten in its 16-bit form)
#     [INCLUDES <folders>]        extra include folders of the C++ and nasm sources
#     [NASM_DEFINES <NAME=value>] e.g. NE_STACK_SIZE=4096 NE_STACK_COUNT=2
#     [OUTPUT_DIRECTORY <folder>])
#
# Every module gets the glue's runtime (ne16_runtime.asm, ne16_runtime.cpp);
# a library also gets the library entry NeLibraryEntry (ne16_library.asm),
# a program NeProgramEntry (ne16_program.asm): name the one that fits as
# the description's entry. The target's LOCATION property holds the path of
# the module file.

set(LESSON_NE_GLUE ${CMAKE_SOURCE_DIR}/odbc16/glue)
find_program(LESSON_NE_GXX NAMES g++ REQUIRED)
find_program(LESSON_NE_NASM NAMES nasm REQUIRED)
find_program(LESSON_NE_LD NAMES ld ld.bfd REQUIRED)
if(NOT LESSON_WINDRES)
  find_program(LESSON_WINDRES NAMES i686-w64-mingw32-windres windres REQUIRED)
endif()

# The C++ flags of 16-bit code: no runtime, no exceptions, no tables that
# would need one, no position independence (the segments are linked at 0),
# and 386 code, which g++ -m16 emits in any case.
set(LESSON_NE_CXX_FLAGS -m16 -march=i386 -std=c++17 -Os -ffreestanding -fno-pic -fno-pie
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -fno-common -fno-builtin -mno-sse -mno-mmx
    -fno-jump-tables -Wall -Wextra -Werror=implicit-fallthrough)

# The NE writer, a program of the build machine.
set(LESSON_NE_WRITER ${CMAKE_BINARY_DIR}/tools/ne_writer/ne_writer)
set(LESSON_NE_WRITER_SOURCES ${CMAKE_SOURCE_DIR}/tools/ne_writer/ne_writer.cpp
    ${CMAKE_SOURCE_DIR}/tools/ne_writer/main.cpp)
add_custom_command(OUTPUT ${LESSON_NE_WRITER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools/ne_writer
  COMMAND ${LESSON_NE_GXX} -std=c++17 -O2 -Wall -Wextra -o ${LESSON_NE_WRITER} ${LESSON_NE_WRITER_SOURCES}
  DEPENDS ${LESSON_NE_WRITER_SOURCES} ${CMAKE_SOURCE_DIR}/tools/ne_writer/ne_writer.h
  COMMENT "Building the NE writer for the build machine")
add_custom_target(ne_writer_tool DEPENDS ${LESSON_NE_WRITER})

function(lesson_ne_module target)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION;RC;OUTPUT_DIRECTORY" "SOURCES;INCLUDES;NASM_DEFINES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DESCRIPTION OR NOT ARG_SOURCES)
    message(FATAL_ERROR "lesson_ne_module(${target}) needs NAME, DESCRIPTION and SOURCES")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${LESSON_TEST_BIN_DIR})
  endif()
  file(READ ${ARG_DESCRIPTION} description)
  if(description MATCHES "(^|\n)[ \t]*kind[ \t]+program")
    set(entry ${LESSON_NE_GLUE}/ne16_program.asm)
  else()
    set(entry ${LESSON_NE_GLUE}/ne16_library.asm)
  endif()
  set(sources ${ARG_SOURCES} ${LESSON_NE_GLUE}/ne16_runtime.asm ${LESSON_NE_GLUE}/ne16_runtime.cpp ${entry})

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.ne16)
  file(MAKE_DIRECTORY ${work})
  set(includes -I${LESSON_NE_GLUE} -I${CMAKE_SOURCE_DIR})
  foreach(folder IN LISTS ARG_INCLUDES)
    list(APPEND includes -I${folder})
  endforeach()
  set(nasm_defines)
  foreach(define IN LISTS ARG_NASM_DEFINES)
    list(APPEND nasm_defines -D${define})
  endforeach()
  set(objects)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME)
    string(MD5 tag ${path})
    string(SUBSTRING ${tag} 0 6 tag)
    set(object ${work}/${stem}.${tag}.o)
    if(path MATCHES "\\.asm$")
      # nasm 2.16's -MD names the source alone, not the files it
      # includes; its -M run lists them all.
      add_custom_command(OUTPUT ${object}
        COMMAND ${LESSON_NE_NASM} -f elf32 ${includes} ${nasm_defines} -M -MT ${object} -MF ${object}.d ${path}
        COMMAND ${LESSON_NE_NASM} -f elf32 ${includes} ${nasm_defines} -o ${object} ${path}
        DEPENDS ${path} ${LESSON_NE_GLUE}/ne16.inc DEPFILE ${object}.d
        COMMENT "Assembling 16-bit ${stem}" VERBATIM)
    else()
      add_custom_command(OUTPUT ${object}
        COMMAND ${LESSON_NE_GXX} ${LESSON_NE_CXX_FLAGS} ${includes} -MD -MF ${object}.d -c ${path} -o ${object}
        DEPENDS ${path} DEPFILE ${object}.d
        COMMENT "Compiling 16-bit ${stem}" VERBATIM)
    endif()
    list(APPEND objects ${object})
  endforeach()

  set(elf ${work}/${target}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${LESSON_NE_LD} -m elf_i386 -T ${LESSON_NE_GLUE}/ne16.ld --no-check-sections
            --orphan-handling=error -z noexecstack -nostdlib -o ${elf} ${objects}
    DEPENDS ${objects} ${LESSON_NE_GLUE}/ne16.ld
    COMMENT "Linking 16-bit ${ARG_NAME}" VERBATIM)

  set(res -)
  set(res_depends)
  if(ARG_RC)
    get_filename_component(rc ${ARG_RC} ABSOLUTE)
    get_filename_component(rc_folder ${rc} DIRECTORY)
    set(res ${work}/${target}.res)
    add_custom_command(OUTPUT ${res}
      COMMAND ${LESSON_WINDRES} -O res -I ${rc_folder} -i ${rc} -o ${res}
      DEPENDS ${rc} COMMENT "Compiling resources of ${ARG_NAME}" VERBATIM)
    set(res_depends ${res})
  endif()

  get_filename_component(description_path ${ARG_DESCRIPTION} ABSOLUTE)
  set(module ${ARG_OUTPUT_DIRECTORY}/${ARG_NAME})
  add_custom_command(OUTPUT ${module}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIRECTORY}
    COMMAND ${LESSON_NE_WRITER} ${description_path} ${elf} ${res} ${module}
    DEPENDS ${LESSON_NE_WRITER} ${elf} ${description_path} ${res_depends}
    COMMENT "Writing NE module ${ARG_NAME}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${module})
  add_dependencies(${target} ne_writer_tool)
  set_target_properties(${target} PROPERTIES LOCATION ${module})
endfunction()
