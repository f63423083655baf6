# Run by cpack after it has made the packages. The .zip is made again with
# its members in the order of their names: CPack adds them in the order in
# which the file system lists its staging folder, and that order differs
# from one file system to another. The members are taken from that staging
# folder, with the modes the install rules gave them, and dated as CPack
# dated them: cmake -E tar, like CPack, gives every time of every member
# (modified, accessed, created) as SOURCE_DATE_EPOCH, and the zip's local
# times are those of UTC (both set in packaging/cpack-options.cmake.in).
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "The .zip's members would be dated by the time of the build: "
                      "SOURCE_DATE_EPOCH is not set")
endif()
file(GLOB members RELATIVE ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT members)
if(NOT members)
  message(FATAL_ERROR "No files to put in the .zip in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${members}
                  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
