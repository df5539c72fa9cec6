# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a build folder configured as
# scripts/package does (Debian's hardening flags, no tests, no benchmarks).
# Installs the ostrevane manual page and the AppStream file with the rest.

configure_file(${PROJECT_SOURCE_DIR}/doc/ostrevane.1.in ${PROJECT_BINARY_DIR}/ostrevane.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrevane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/res/org.example.ostrevane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME ostrevane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrevane developers")
set(CPACK_PACKAGE_CONTACT "Ostrevane developers <ostrevane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure how fast the disks can feed a backup to tape")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ostrevane tells a backup operator how fast the disks of a machine can
deliver data to a backup application, so that they can judge whether the
disks can keep a tape drive busy. A wizard runs one of three measurements
on a chosen volume and appends a text report to an event log:
 - Quick analysis: a survey of the file sizes plus timed random raw reads,
   extrapolated to a file-by-file backup;
 - Reading Sequential data: 512 MB read straight off the raw volume, as an
   image or database backup reads;
 - Full analysis: every file of the chosen folders read through the file
   system.

The package holds the window (ostrevane) and its command-line twin (ulvo),
which runs the same measurements on servers without a display and can
print its results as JSON.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# udisks and polkit's text agent give the raw tests to a user who is neither
# root nor in the disk group; bash completion is a convenience.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, polkitd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories the install creates are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Strips the programs, compresses the manual pages and adds the Debian files in
# the staging tree, so that a plain `cmake --install` keeps its own layout.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)
set(CPACK_OSTREVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_OSTREVANE_STRIP ${CMAKE_STRIP})
include(CPack)
