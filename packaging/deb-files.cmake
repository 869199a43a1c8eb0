# Run by CPack on the staged files of the package, after the install rules have
# put the program there (stripped, CPACK_STRIP_FILES) and before the package is
# made. Adds what only the Debian package holds and finishes the binary as
# Debian's own tools (dh_strip) do.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_ZKAMP_PACKAGING_DIR}")
set(files_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dirs_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# /usr/share/doc/zkamp: the machine-readable copyright file and the changelog,
# compressed without a name or a time in it, so the same text gives the same bytes.
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${source}/copyright" DESTINATION "${doc}" FILE_PERMISSIONS ${files_mode})
execute_process(COMMAND gzip -9n -c "${source}/changelog"
  OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/changelog.gz" PERMISSIONS ${files_mode})

# The lintian tags overridden for this package, each with its reason.
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${source}/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" PERMISSIONS ${files_mode})

# Every folder made here is as dpkg expects one (rwxr-xr-x), whatever the umask.
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${root}/share/doc/*" "${root}/share/lintian/*")
foreach(dir IN ITEMS "${root}/share/doc" "${root}/share/lintian" ${dirs})
  if(IS_DIRECTORY "${dir}")
    file(CHMOD "${dir}" PERMISSIONS ${dirs_mode})
  endif()
endforeach()

# The stripped program without the compilers' .comment and the obsolete .note.
file(GLOB programs "${root}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no program staged in ${root}/bin")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_ZKAMP_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
