# The Debian package (CPack DEB): programs in /opt/quorvex, the machine hive and the
# administrator's default files in /etc/quorvex, icon, menu entry and autostart entry.
# scripts/package builds it from a Release build of its own; the install test packs
# the binaries of the build it runs in.
if(NOT QUORVEX_BUILD_GUI)
  return()
endif()

set(QV_OPT opt/quorvex)
set(QV_PKG ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS Quorvex Presetter Acroview SetQVRegkey RUNTIME DESTINATION ${QV_OPT})
install(TARGETS vdQuorvex6 LIBRARY DESTINATION ${QV_OPT})
install(PROGRAMS ${QV_PKG}/quorvex-logon DESTINATION ${QV_OPT})
install(FILES ${QV_PKG}/machine.reg ${QV_PKG}/Quorvex.reg ${QV_PKG}/SetUserRDP.reg DESTINATION etc/quorvex)
# The set-up program finds the administrator's files in the installation folder.
install(CODE "
  foreach(name Quorvex.reg SetUserRDP.reg)
    file(CREATE_LINK /etc/quorvex/\${name} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QV_OPT}/\${name}\" SYMBOLIC)
  endforeach()")
install(FILES ${PROJECT_SOURCE_DIR}/Client/resources/icons/program.svg
        DESTINATION usr/share/icons/hicolor/scalable/apps RENAME quorvex.svg)
install(FILES ${QV_PKG}/quorvex.desktop DESTINATION usr/share/applications)
install(FILES ${QV_PKG}/quorvex-autostart.desktop DESTINATION etc/xdg/autostart RENAME quorvex.desktop)
# The help looks for the user's guide in this folder beside the programs.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION ${QV_OPT}/QuorvexClientUsersGuide)
install(FILES ${QV_PKG}/copyright DESTINATION usr/share/doc/quorvex)
install(FILES ${QV_PKG}/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME quorvex)
configure_file(${QV_PKG}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
install(CODE "
  execute_process(COMMAND gzip -n -9 -c ${CMAKE_BINARY_DIR}/packaging/changelog
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)")
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION usr/share/doc/quorvex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvex maintainers <maintainers@quorvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prints jobs of remote desktop sessions on local printers")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvex receives the print jobs of applications in a remote Windows session over\n\
a virtual channel of the remote-display connection and prints them on this\n\
computer's printers, directly, through a print dialog or after a preview.\n\
The package holds the channel driver, the tray program and the set-up program,\n\
and registers the driver with the remote-display clients it finds.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps; the rest is loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, xdg-utils")
# A PDF application for the viewer bridge (any of those it looks for).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "evince | okular | atril | qpdfview | mupdf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QV_PKG}/postinst ${QV_PKG}/prerm ${QV_PKG}/postrm ${QV_PKG}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ${QUORVEX_PACKAGE_STRIP})
# Packing never rebuilds: scripts/package builds the programs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
