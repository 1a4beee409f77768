# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in a configured build directory gives
# one .deb with the tools and their manual pages, stripped, under /usr.
set(PACKAGE_CONTACT "kivpack and vosket maintainers <maintainers@kivpack.invalid>"
    CACHE STRING "Maintainer named in the package")

set(CPACK_PACKAGE_NAME kivpack-vosket)
set(CPACK_PACKAGE_CONTACT "${PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KIV tree archiver and unpacker, export list generator for Allegro")
# Control-file lines stay under 80 columns; an empty line starts a paragraph.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kivpack packs the directory it is started in, and everything below it,"
  "into one archive, output.kiv, in the KIV format."
  ""
  "kivunpack lists, checks and safely extracts KIV archives."
  ""
  "vosket turns the module-definition file ALLEGRO.DEF into the export list"
  "ALLEGRO.EXP, filtered by IGNORE.TXT and extended by ADD.TXT.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries as dpkg-shlibdeps finds them in the binaries; without
# it (no dpkg-dev), the two that the tools link.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
