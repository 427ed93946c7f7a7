# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package zrk-rotator, made by CPack from the install rules
# (scripts/package builds it; docs/packaging.md says what lintian reports).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrk-rotator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZRK Rotator developers")
set(CPACK_PACKAGE_CONTACT "ZRK Rotator developers <dev@zrkrotator.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for up to four antenna rotators")
# Lines of at most 80 characters, as Debian wants them; CPack indents them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ZRK Rotator turns up to four antenna rotators to a wanted bearing and shows"
  "where they point on a round compass. The target is an azimuth, a Maidenhead"
  "locator or a call sign looked up in a call-sign library. The rotators are"
  "reached through a parallel I/O card, a PCIO rack or a simulated card."
  ""
  "The package holds the program zerodida, the library builder zrklib and"
  "zrk-rack-simulator, a stand-in for the PCIO rack program RUZEVAD.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZRK Rotator developers <dev@zrkrotator.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The great-circle map's coastlines and borders (GSHHG, LGPL-3+), read from
# /usr/share/gmt-gshhg; Qt's Wayland platform, which Qt loads at run time
# (so no library names it) and without which the program cannot start as a
# Wayland client.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gmt-gshhg-low, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Makes the folder of the card's port locks at install, not only at the next
# boot (data/package/tmpfiles.conf).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/package/postinst)

include(CPack)
