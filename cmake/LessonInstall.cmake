# What `cmake --install` puts into a prefix: the deliverables and the
# documents of a release, nothing of the tests. scripts/release packs the
# installed trees.
#
# Windows (one folder, as a lesson author copies it): VNINT32.U32,
# SQLGATE.U32, lessonhost.exe, examples/, docs/, CHANGELOG.md, LICENSE, and
# 16-bit/ with the 16-bit modules (their install rules are in odbc16/).
# Native: bin/lessonhost; lib/VNINT32.U32, lib/SQLGATE.U32 and
# lib/libwinplatform.so; share/doc/<package>/ with the documents and the
# examples. Run paths are relative ($ORIGIN), so the installed tree works
# from any folder once the build tree is gone.

set(lesson_documents
  ${LESSON_ROOT}/docs/reference.md
  ${LESSON_ROOT}/docs/file-formats.md
  ${LESSON_ROOT}/docs/lesson-authors.md
  ${LESSON_ROOT}/docs/lessonhost.md)
set(lesson_examples
  ${LESSON_ROOT}/examples/PARAM.CMI
  ${LESSON_ROOT}/examples/lesson.vnl
  ${LESSON_ROOT}/examples/odbc.vnl)
set(lesson_top_files ${LESSON_ROOT}/CHANGELOG.md ${LESSON_ROOT}/LICENSE)

if(WIN32)
  # The import libraries that the linker makes of the DLLs are of no use to
  # a lesson host, which loads the libraries by name.
  install(TARGETS vnint32 sqlgate lessonhost
          RUNTIME DESTINATION .
          ARCHIVE DESTINATION import-libraries COMPONENT import_libraries EXCLUDE_FROM_ALL)
  install(FILES ${lesson_documents} DESTINATION docs)
  install(FILES ${lesson_examples} DESTINATION examples)
  install(FILES ${lesson_top_files} DESTINATION .)
else()
  include(GNUInstallDirs)
  set_target_properties(vnint32 sqlgate winplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(lessonhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS winplatform vnint32 sqlgate LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS lessonhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(lesson_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${LESSON_PACKAGE_NAME})
  install(FILES ${lesson_documents} DESTINATION ${lesson_doc_dir})
  install(FILES ${lesson_examples} DESTINATION ${lesson_doc_dir}/examples)
  install(FILES ${lesson_top_files} DESTINATION ${lesson_doc_dir})
endif()
