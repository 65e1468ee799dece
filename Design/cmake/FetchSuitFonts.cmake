# Run with cmake -P: brings the SUIT faces (OFL) from their npm package into the build tree.
# In: NPM, PACKAGE, VERSION, SHA256, WORK_DIR, OUT_DIR, FACES (semicolon list).
set(tarball "${WORK_DIR}/sun-typeface-suit-${VERSION}.tgz")
file(MAKE_DIRECTORY "${WORK_DIR}" "${OUT_DIR}")

if(EXISTS "${tarball}")
  file(SHA256 "${tarball}" sum)
  if(NOT sum STREQUAL SHA256)
    file(REMOVE "${tarball}")
  endif()
endif()
if(NOT EXISTS "${tarball}")
  # npm keeps its own cache, so a second build tree needs no network either.
  execute_process(COMMAND "${NPM}" pack "${PACKAGE}@${VERSION}" --silent --pack-destination "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${tarball}")
    message(FATAL_ERROR "npm pack ${PACKAGE}@${VERSION} failed (${rc}); the SUIT fonts are needed to build Design")
  endif()
endif()
file(SHA256 "${tarball}" sum)
if(NOT sum STREQUAL SHA256)
  message(FATAL_ERROR "${tarball}: checksum ${sum} is not the expected ${SHA256}")
endif()

set(unpacked "${WORK_DIR}/unpacked")
file(REMOVE_RECURSE "${unpacked}")
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
foreach(face IN LISTS FACES)
  file(COPY_FILE "${unpacked}/package/fonts/static/ttf/${face}.ttf" "${OUT_DIR}/${face}.ttf" ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE "${unpacked}/package/LICENSE" "${OUT_DIR}/SUIT-LICENSE.txt" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${unpacked}")
