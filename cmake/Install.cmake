# Installation and packaging, in two components that become the two Debian packages:
#   program      (vantora)         the program with its lowercase link, vantora-dry-run,
#                                  vantora-status and vantora-journal, the man pages, the
#                                  journal's format, the systemd units, the sysusers.d
#                                  and tmpfiles.d files (the user and directories the units need,
#                                  made by the package's postinst), the bash completions and the
#                                  documentation;
#   development  (libvantora-dev)  the static libraries, their headers (in include/vantora), the
#                                  CMake package
#                                  (find_package(Vantora COMPONENTS tovstring tovdatetime)) and
#                                  the pkg-config files tovstring.pc and tovdatetime.pc.
# Every path is chosen when the project is configured (CMAKE_INSTALL_PREFIX, GNUInstallDirs):
# the units name the installed paths, and the pkg-config files (like the CMake package) find
# the prefix from where they lie, so that an install under another prefix works as well. The
# release preset configures prefix /usr, which puts the libraries in the multiarch directory;
# `cpack --preset release` makes both packages.
include(CMakePackageConfigHelpers)


set(VANTORA_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vantora")
set(VANTORA_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# Relative to the prefix, not the multiarch library directory: systemd looks there.
set(VANTORA_UNIT_INSTALL_DIR "lib/systemd/system")
set(VANTORA_SYSUSERS_INSTALL_DIR "lib/sysusers.d")
set(VANTORA_TMPFILES_INSTALL_DIR "lib/tmpfiles.d")
# The headers have a folder of their own; the targets and the pkg-config files name it.
set(VANTORA_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/vantora")
set(VANTORA_COMPLETION_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
set(VANTORA_PROGRAM_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/vantora")
set(VANTORA_DEVELOPMENT_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/libvantora-dev")
set(VANTORA_DIST_DIR "${PROJECT_SOURCE_DIR}/dist")

# A symbolic link NAME -> TARGET in DIR (relative to the prefix) at install time, inside DESTDIR
# when there is one.
function(vantora_install_link dir name target component)
  install(CODE "
    set(vantora_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${name}\")
    message(STATUS \"Installing: \${vantora_link} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${vantora_link}\" SYMBOLIC)"
    COMPONENT ${component})
endfunction()

# Files compressed as Debian wants them: gzip -9n, so the same input gives the same bytes.
find_program(VANTORA_GZIP gzip REQUIRED)
function(vantora_gzip source output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${VANTORA_GZIP}" -9n -c "${source}" > "${output}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()
set(VANTORA_MAN_GZ "${PROJECT_BINARY_DIR}/dist/Vantora.1.gz")
set(VANTORA_CHANGELOG_GZ "${PROJECT_BINARY_DIR}/dist/changelog.gz")
set(VANTORA_DEBIAN_CHANGELOG_GZ "${PROJECT_BINARY_DIR}/dist/changelog.Debian.gz")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/dist")
configure_file("${VANTORA_DIST_DIR}/debian/changelog.in" "${PROJECT_BINARY_DIR}/dist/changelog.Debian"
  @ONLY)
vantora_gzip("${PROJECT_SOURCE_DIR}/man/Vantora.1" "${VANTORA_MAN_GZ}")
set(VANTORA_STATUS_MAN_GZ "${PROJECT_BINARY_DIR}/dist/vantora-status.1.gz")
vantora_gzip("${PROJECT_SOURCE_DIR}/man/vantora-status.1" "${VANTORA_STATUS_MAN_GZ}")
set(VANTORA_JOURNAL_MAN_GZ "${PROJECT_BINARY_DIR}/dist/vantora-journal.1.gz")
vantora_gzip("${PROJECT_SOURCE_DIR}/man/vantora-journal.1" "${VANTORA_JOURNAL_MAN_GZ}")
vantora_gzip("${PROJECT_SOURCE_DIR}/NEWS.md" "${VANTORA_CHANGELOG_GZ}")
vantora_gzip("${PROJECT_BINARY_DIR}/dist/changelog.Debian" "${VANTORA_DEBIAN_CHANGELOG_GZ}")
add_custom_target(vantora_compressed_docs ALL
  DEPENDS "${VANTORA_MAN_GZ}" "${VANTORA_STATUS_MAN_GZ}" "${VANTORA_JOURNAL_MAN_GZ}"
  "${VANTORA_CHANGELOG_GZ}" "${VANTORA_DEBIAN_CHANGELOG_GZ}")

# --- program -------------------------------------------------------------------------------
install(TARGETS Vantora vantora-dry-run RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  COMPONENT program)
vantora_install_link("${CMAKE_INSTALL_BINDIR}" vantora Vantora program)
install(FILES "${VANTORA_MAN_GZ}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
vantora_install_link("${CMAKE_INSTALL_MANDIR}/man1" vantora.1.gz Vantora.1.gz program)
# Vantora's page tells the dry run too.
vantora_install_link("${CMAKE_INSTALL_MANDIR}/man1" vantora-dry-run.1.gz Vantora.1.gz program)

# vantora-status, with its own page and completion.
install(TARGETS vantora-status RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
install(FILES "${VANTORA_STATUS_MAN_GZ}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
  COMPONENT program)
install(FILES "${VANTORA_DIST_DIR}/bash-completion/vantora-status"
  DESTINATION "${VANTORA_COMPLETION_INSTALL_DIR}" COMPONENT program)

# vantora-journal, with its own page and completion; the journal's format for other readers.
install(TARGETS vantora-journal RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
install(FILES "${VANTORA_JOURNAL_MAN_GZ}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
  COMPONENT program)
install(FILES "${VANTORA_DIST_DIR}/bash-completion/vantora-journal"
  DESTINATION "${VANTORA_COMPLETION_INSTALL_DIR}" COMPONENT program)
install(FILES "${PROJECT_SOURCE_DIR}/man/journal-format.md"
  DESTINATION "${VANTORA_PROGRAM_DOC_DIR}" COMPONENT program)

foreach(unit vantora-capture@.service vantora-capture@.timer vantora-capture@.path
    vantora-process@.service vantora-process@.timer vantora-process@.path
    vantora-status@.service vantora-status@.timer)
  configure_file("${VANTORA_DIST_DIR}/systemd/${unit}.in" "${PROJECT_BINARY_DIR}/dist/${unit}"
    @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/dist/${unit}" DESTINATION "${VANTORA_UNIT_INSTALL_DIR}"
    COMPONENT program)
endforeach()

install(FILES "${VANTORA_DIST_DIR}/sysusers/vantora.conf"
  DESTINATION "${VANTORA_SYSUSERS_INSTALL_DIR}" COMPONENT program)
install(FILES "${VANTORA_DIST_DIR}/tmpfiles/vantora.conf"
  DESTINATION "${VANTORA_TMPFILES_INSTALL_DIR}" COMPONENT program)

install(FILES "${VANTORA_DIST_DIR}/bash-completion/Vantora"
  DESTINATION "${VANTORA_COMPLETION_INSTALL_DIR}" COMPONENT program)
vantora_install_link("${VANTORA_COMPLETION_INSTALL_DIR}" vantora Vantora program)
vantora_install_link("${VANTORA_COMPLETION_INSTALL_DIR}" vantora-dry-run Vantora program)

install(FILES "${VANTORA_DIST_DIR}/debian/copyright" "${VANTORA_CHANGELOG_GZ}"
  "${VANTORA_DEBIAN_CHANGELOG_GZ}" "${PROJECT_SOURCE_DIR}/README.md"
  DESTINATION "${VANTORA_PROGRAM_DOC_DIR}" COMPONENT program)
install(FILES "${VANTORA_DIST_DIR}/systemd/CTO.env"
  DESTINATION "${VANTORA_PROGRAM_DOC_DIR}/examples" COMPONENT program)
install(FILES "${VANTORA_DIST_DIR}/debian/vantora.lintian-overrides"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME vantora COMPONENT program)

# --- development ---------------------------------------------------------------------------
install(TARGETS tovstring tovdatetime
  EXPORT VantoraTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
# `cmake --install --strip` (and cpack) strips the program but leaves static libraries alone;
# these lose their debug information the way Debian strips a static library.
foreach(library tovstring tovdatetime)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
          --remove-section=.note --enable-deterministic-archives
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${library}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT development)
endforeach()
install(FILES
  "${PROJECT_SOURCE_DIR}/strings/tovstring.h"
  "${PROJECT_SOURCE_DIR}/datetime/tovdatetime.h"
  DESTINATION "${VANTORA_INCLUDE_INSTALL_DIR}" COMPONENT development)
install(EXPORT VantoraTargets
  NAMESPACE Vantora::
  FILE VantoraTargets.cmake
  DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}" COMPONENT development)

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/VantoraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/VantoraConfig.cmake"
  INSTALL_DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VantoraConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/VantoraConfig.cmake"
  "${PROJECT_BINARY_DIR}/VantoraConfigVersion.cmake"
  DESTINATION "${VANTORA_CMAKE_INSTALL_DIR}" COMPONENT development)

# The pkg-config files find the prefix from where they lie, so that an install under any prefix
# (cmake --install build --prefix DIR) gives paths into that prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VANTORA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VANTORA_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VANTORA_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH vantora_pc_up "/prefix/${VANTORA_PKGCONFIG_INSTALL_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" vantora_pc_up "${vantora_pc_up}")
  set(VANTORA_PC_PREFIX "\${pcfiledir}/${vantora_pc_up}")
  set(VANTORA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VANTORA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(library tovstring tovdatetime)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${library}.pc.in"
    "${PROJECT_BINARY_DIR}/dist/${library}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/dist/${library}.pc"
    DESTINATION "${VANTORA_PKGCONFIG_INSTALL_DIR}" COMPONENT development)
endforeach()

install(FILES "${VANTORA_DIST_DIR}/debian/copyright" "${VANTORA_CHANGELOG_GZ}"
  "${VANTORA_DEBIAN_CHANGELOG_GZ}" DESTINATION "${VANTORA_DEVELOPMENT_DOC_DIR}" COMPONENT development)

# --- Debian packages (cpack -G DEB in the build directory) ---------------------------------
set(CPACK_PACKAGE_NAME "vantora")
set(CPACK_PACKAGE_VENDOR "the Vantora authors")
set(CPACK_PACKAGE_CONTACT "Vantora maintainers <maintainers@vantora.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The packaging lives in the project's own tree, so the packages are native: their version is
# the release's, without a Debian revision. NEWS.md is their changelog.gz, and the packaging's
# own entries (dist/debian/changelog.in) are changelog.Debian.gz.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "vantora")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "science")
# Each description's first line is the package's synopsis.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "post-processes weather-station observation files
Vantora captures a donor weather station's observations into a store, fills
or replaces a source station's data from it by instructions, recomputes dew
point, humidex and wind chill, and lays pending manual readings over the next
observation. It handles one station per run, from cron or the systemd timers
this package ships (not enabled). vantora-status shows the state of a station
directory for people and monitoring: a table, JSON, metrics, a page with plots.
vantora-journal shows and verifies the journals of the files handled.")
# The user and the directories the units need are made on install (dist/debian/postinst); the
# package's removal stops the units (prerm) and its purge removes their enablement (postrm), but
# both leave the user, the directories and every station's files in place.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA "${VANTORA_DIST_DIR}/debian/postinst"
  "${VANTORA_DIST_DIR}/debian/prerm" "${VANTORA_DIST_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A static program bundles the C and C++ run time: Static-Built-Using names their source
# packages and versions, so that a security update of them can be traced to this package.
# CPack has no variable for the field, so it follows the section's line.
if(VANTORA_STATIC_PROGRAM)
  find_program(VANTORA_DPKG_QUERY dpkg-query)
  set(vantora_bundled "")
  if(VANTORA_DPKG_QUERY)
    foreach(archive libc.a libstdc++.a libgcc.a libgcc_eh.a)
      execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${archive}
        OUTPUT_VARIABLE vantora_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
      file(REAL_PATH "${vantora_archive}" vantora_archive)
      execute_process(COMMAND "${VANTORA_DPKG_QUERY}" --search "${vantora_archive}"
        OUTPUT_VARIABLE vantora_owner OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE vantora_status ERROR_QUIET)
      if(NOT vantora_status EQUAL 0)
        continue()
      endif()
      string(REGEX REPLACE ":.*" "" vantora_owner "${vantora_owner}")
      execute_process(COMMAND "${VANTORA_DPKG_QUERY}" --show
        "--showformat=\${source:Package} (= \${source:Version})" "${vantora_owner}"
        OUTPUT_VARIABLE vantora_source OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND vantora_bundled "${vantora_source}")
    endforeach()
  endif()
  list(REMOVE_DUPLICATES vantora_bundled)
  list(SORT vantora_bundled)
  list(JOIN vantora_bundled ", " vantora_bundled)
  if(vantora_bundled)
    string(APPEND CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "\nStatic-Built-Using: ${vantora_bundled}")
  endif()
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libvantora-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Vantora's text and calendar libraries
The static libraries tovstring (trimming, tokens, number text, case,
substrings, character classes) and tovdatetime (calendar arithmetic, date and
time text, serial dates), built position-independent, with their headers, a
CMake package and pkg-config files.")
# The program is linked statically; dpkg-shlibdeps finds what any other build needs.
find_program(VANTORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(NOT VANTORA_STATIC_PROGRAM)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
