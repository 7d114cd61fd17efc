# Installation and the Debian package.
#
# `cmake --install` puts voltrim and voltrim-probe side by side in bin/ (voltrim finds the probe
# next to itself), voltrim-net in libexec/voltrim/ (cmd/voltrim-net), the compressed man pages in share/man/man1, and the guides, the JSON schema,
# the systemd units, the alerting rules and the Grafana dashboard under share/doc/voltrim.
# `cpack -G DEB` (make package) wraps the same tree into a Debian package with /usr as its
# prefix.

include(GNUInstallDirs)

option(VOLTRIM_MAN "Build the man pages (needs scdoc)" ON)

# Man pages: scdoc source → roff → gzip -9n (no name, no time stamp, so the package is
# reproducible and the page sits where Debian wants it).
if(VOLTRIM_MAN)
  find_program(VOLTRIM_SCDOC scdoc REQUIRED)
  find_program(VOLTRIM_GZIP gzip REQUIRED)
  set(voltrim_man_pages)
  foreach(page voltrim.1 voltrim-probe.1)
    set(src ${PROJECT_SOURCE_DIR}/docs/${page}.scd)
    set(out ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${out} ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" sh ${VOLTRIM_SCDOC} ${src} ${out}
      COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$2.gz\"" sh ${VOLTRIM_GZIP} ${out}
      DEPENDS ${src}
      COMMENT "Generating man page ${page}"
      VERBATIM)
    list(APPEND voltrim_man_pages ${out}.gz)
  endforeach()
  add_custom_target(man ALL DEPENDS ${voltrim_man_pages})
endif()

# The changelog in Debian's format, compressed as Debian ships it.
set(voltrim_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${voltrim_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${voltrim_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${voltrim_changelog})

# What installs beside the programs is made by every build of them (cmd/*/CMakeLists.txt), so
# a tree built by any of the documented commands installs whole.
add_custom_target(voltrim_shipped_files)
add_dependencies(voltrim_shipped_files changelog)
if(VOLTRIM_MAN)
  add_dependencies(voltrim_shipped_files man)
endif()

# An install from a tree whose programs were not built stops before it copies anything, and
# says what to do, instead of leaving half an install behind.
set(voltrim_built ${voltrim_changelog} $<TARGET_FILE:voltrim> $<TARGET_FILE:voltrim-probe>
                  $<TARGET_FILE:voltrim-net>)
if(VOLTRIM_MAN)
  list(APPEND voltrim_built ${voltrim_man_pages})
endif()
install(CODE "
  foreach(f ${voltrim_built})
    if(NOT EXISTS \"\${f}\")
      message(FATAL_ERROR \"\${f} is not built: build the programs first (make, or cmake --build ${PROJECT_BINARY_DIR})\")
    endif()
  endforeach()")

if(VOLTRIM_MAN)
  install(FILES ${voltrim_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md NOTICE docs/prometheus.md docs/json.md docs/voltrim.schema.json docs/energy.md
              packaging/copyright ${voltrim_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES contrib/systemd/voltrim-textfile.service contrib/systemd/voltrim-exporter.service
              contrib/systemd/voltrim-exporter.socket
              contrib/prometheus/voltrim-rules.yml contrib/prometheus/voltrim-rules.test.yml
              contrib/grafana/voltrim.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voltrim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The licence text for the generators that show or embed one; a .deb carries it in copyright.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs ship stripped; their debug symbols go into voltrim-dbgsym, Debian's automatic
# debug package: /usr/lib/debug/.build-id/xx/yyyy.debug, found by the build ID a crash report
# carries. CPack splits them out (objcopy) and strips the programs itself.
set(CPACK_STRIP_FILES OFF)
# CPack names it the Ubuntu way, .ddeb; make package gives it Debian's name, .deb. The script
# makes it a package as Debian's tools would.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/dbgsym_finish.cmake)
set(CPACK_PACKAGE_CONTACT "voltrim maintainers <maintainers@voltrim.invalid>"
    CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live telemetry of Intel Arc Pro B70 cards under the xe driver")
# The long description under the summary; CPack indents it and writes empty lines as " .".
set(CPACK_PACKAGE_DESCRIPTION "voltrim reports power, energy, clocks, temperatures (GDDR channels included),
VRAM, engine loads and throttle reasons of Intel Arc Pro B70 graphics cards,
read from sysfs, procfs fdinfo and one xe device query. It needs no daemon and
no vendor library.
.
Started without arguments it shows an interactive terminal dashboard. With
--plain it writes machine-readable samples: a key=value record in everyday or
raw units, JSON Lines, or an exposition in the Prometheus text format. With
--listen it is a Prometheus exporter, over HTTP or TLS with basic
authentication; the exposition can also reach Prometheus through
node_exporter's textfile collector (systemd services, alerting rules and a
Grafana dashboard come as examples).
.
voltrim-probe writes the same records from this machine, from a simulated fleet
or from a replayed capture.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
