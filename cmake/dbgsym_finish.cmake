# Run by CPack once it has built the packages (CPACK_POST_BUILD_SCRIPTS), on the debug symbols
# package as Debian builds one: CPack 3.25 writes its md5sums with the paths of its own staging
# directory and gives it no documentation, so the package is unpacked, its debug files
# compressed (as dh_strip does) and made plain files, its md5sums and size written again, its
# documentation linked to voltrim's (which it depends on, at the same version), and packed again
# under the same name.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/([a-z0-9.+-]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(main ${CMAKE_MATCH_1})
  set(dir ${package}.tree)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb -R ${package} ${dir} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false ${dir}/usr/lib/debug/*.debug)
  foreach(f IN LISTS debug_files)
    execute_process(COMMAND objcopy --compress-debug-sections ${f} COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/usr/*)
  list(SORT files)
  set(sums "")
  set(bytes 0)
  foreach(f IN LISTS files)
    file(MD5 ${dir}/${f} sum)
    string(APPEND sums "${sum}  ${f}\n")
    file(SIZE ${dir}/${f} size)
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  file(WRITE ${dir}/DEBIAN/md5sums "${sums}")
  math(EXPR kib "(${bytes} + 1023) / 1024")
  file(READ ${dir}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE ${dir}/DEBIAN/control "${control}")

  file(MAKE_DIRECTORY ${dir}/usr/share/doc)
  file(CREATE_LINK ${main} ${dir}/usr/share/doc/${main}-dbgsym SYMBOLIC)

  file(REMOVE ${package})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${dir} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${dir})
endforeach()
