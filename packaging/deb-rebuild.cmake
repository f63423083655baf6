# Run by cpack after it has made the packages. The .deb is made again by
# dpkg-deb from the same files and control data: CPack's archive takes the
# modes of its members from the umask, where dpkg-deb gives every member a
# fixed mode, root as owner and the time SOURCE_DATE_EPOCH, in a fixed order.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  # Readable by all, writable by the owner alone, whatever the umask was.
  execute_process(COMMAND chmod -R go-w,a+rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
