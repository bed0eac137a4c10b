# Run by CPack once the files are staged, before dpkg-shlibdeps reads the program.

# The package's own line for curl, which dpkg-shlibdeps takes over the version that curl's
# symbols give: CURLOPT_PROTOCOLS_STR, which the program sets by name, came with curl 7.85.
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local" "libcurl 4 libcurl4 (>= 7.85.0)\n")

# The compilers' names in the program, which Debian's own strip removes and CPack's does not.
find_program(objcopy NAMES objcopy)
if(objcopy)
  execute_process(COMMAND ${objcopy} --remove-section=.comment
                          "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/Plumwick")
endif()
