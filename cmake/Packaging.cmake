# Desktop integration (icons, desktop entry, manual page, wrapper), the
# licence files and the Debian package made by `cpack -G DEB`.
# The package's own revision: 1.0.0-1 is the first package of release 1.0.0.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
add_subdirectory(tools/make_icons)
add_subdirectory(packaging)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "The Kestrel project")
set(CPACK_PACKAGE_CONTACT "The Kestrel project <kestrel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio CD player with a hi-fi front panel")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel plays audio compact discs from a 640 x 480 front panel worked with\n"
    "the mouse: play, pause, scan, repeat, skip, rewind and fast-forward, track\n"
    "cells, disc and track titles from a plain-text catalogue, and the CD volume.\n"
    "It plays from real CD-ROM drives, from disc images (.cue, .toc, .nrg) and\n"
    "from a built-in demo disc, and can run headless from a script.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kestrel project <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrel.example.org/")
# The libraries the binary links, found by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
