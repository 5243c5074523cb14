# The Debian package of the Linux host.
# `make package` turns the install tree into a Debian package with CPack. Only the shipped executable
# goes in: brennavox-test and the reference service are developer tools.
include(GNUInstallDirs)
set(BRENNAVOX_WEBSITE "https://brennavox.com" CACHE STRING "Home page named by the package and the AppStream metadata")
set(BRENNAVOX_MAINTAINER "Brennavox maintainers <maintainers@brennavox.com>" CACHE STRING "Maintainer of the Debian package")
set(_pkg "${CMAKE_CURRENT_BINARY_DIR}/packaging")
install(TARGETS brennavox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/com.brennavox.app.desktop.in "${CMAKE_CURRENT_BINARY_DIR}/com.brennavox.app.desktop" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/com.brennavox.app.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/com.brennavox.app.metainfo.xml.in "${_pkg}/com.brennavox.app.metainfo.xml" @ONLY)
install(FILES "${_pkg}/com.brennavox.app.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The application icon in each hicolor size, scaled from the 256-pixel artwork when the host is built.
find_program(IMAGEMAGICK_CONVERT NAMES convert REQUIRED)
set(_artwork "${CMAKE_CURRENT_SOURCE_DIR}/../assets/favicon.png")
set(_icons "")
foreach(size 16 22 24 32 48 64 128 256)
  set(_icon "${_pkg}/icons/${size}x${size}/com.brennavox.app.png")
  add_custom_command(OUTPUT "${_icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_pkg}/icons/${size}x${size}"
    # -strip and a fixed date keep the files the same from build to build.
    COMMAND ${IMAGEMAGICK_CONVERT} "${_artwork}" -filter Lanczos -resize ${size}x${size} -depth 8 -strip
            -define png:exclude-chunks=date,time "${_icon}"
    DEPENDS "${_artwork}" VERBATIM)
  list(APPEND _icons "${_icon}")
  install(FILES "${_icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian's documentation files: the copyright, a compressed changelog and manual page.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright "${_pkg}/copyright" @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog "${_pkg}/changelog" @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/brennavox.1 "${_pkg}/brennavox.1" @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${_pkg}/changelog.gz" "${_pkg}/brennavox.1.gz"
  COMMAND ${GZIP} -9nkf "${_pkg}/changelog" "${_pkg}/brennavox.1"
  DEPENDS "${_pkg}/changelog" "${_pkg}/brennavox.1" VERBATIM)
add_custom_target(brennavox_package_files ALL DEPENDS ${_icons} "${_pkg}/changelog.gz" "${_pkg}/brennavox.1.gz")
install(FILES "${_pkg}/copyright" "${_pkg}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES "${_pkg}/brennavox.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brennavox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brennavox)
set(CPACK_PACKAGE_CONTACT "${BRENNAVOX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Brennavox music service")
set(CPACK_PACKAGE_DESCRIPTION "Brennavox is a music service on which tracks are ranked by people comparing
them, not by recommendation algorithms. This package holds its desktop
client: listeners stream tracks, explorers vote in head-to-head matches and
creators upload releases. Media keys steer the player through MPRIS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRENNAVOX_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Audio playback in the web engine goes through GStreamer's decoders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

