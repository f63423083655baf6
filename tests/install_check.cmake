# Installs the build in BUILD_DIR under a scratch prefix and checks that
# exactly the executable, the manual page (when MAN_PAGE is true), the
# copyright and the changelog arrive there, as the build made them, and
# nothing anywhere else.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DMAN_PAGE=ON|OFF -P install_check.cmake
file(REMOVE_RECURSE ${SCRATCH})
# A DESTDIR in the environment would send the files elsewhere.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
foreach(path IN LISTS manifest)
  string(FIND "${path}" "${SCRATCH}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside ${SCRATCH}: ${path}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT installed)
set(expected bin/tidyline share/doc/tidyline/changelog.gz share/doc/tidyline/copyright)
set(built tidyline packaging/changelog.gz packaging/copyright)
# The manual page, when the build made one (MAN_PAGE).
if(MAN_PAGE)
  list(APPEND expected share/man/man1/tidyline.1.gz)
  list(APPEND built tidyline.1.gz)
endif()
set(differ)
if(installed STREQUAL expected)
  foreach(file origin IN ZIP_LISTS expected built)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${file}
                            ${BUILD_DIR}/${origin}
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      list(APPEND differ ${file})
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${SCRATCH})
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
if(differ)
  message(FATAL_ERROR "not the build's files: ${differ}")
endif()
