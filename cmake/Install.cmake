# Installation and the Debian package. `cmake --install build --prefix /usr` gives:
#   lib/zephlon8/                     the program folder: quelder8, didi, zephtool, nusetup, patcher,
#                                     make-di8, the help file zeph8.chm (and, as the product
#                                     expects, zeph8 beside them once installed)
#   bin/quelder8, bin/zephtool,       links into the program folder
#   bin/make-di8
#   share/applications, metainfo, icons/hicolor, man/man1, bash-completion, polkit-1/actions,
#   doc/zephlon8 (copyright, changelog.Debian.gz)
#   /etc/zephlon8/README              the machine hive's folder (below the prefix for any prefix
#                                     other than /usr)
# `cpack --config build/CPackConfig.cmake` packs the same tree as a .deb.
include(GNUInstallDirs)

set(ZEPH_APP_ID cz.zephlon8.quelder8)
set(ZEPH_ICON_SIZES 16 22 24 32 48 64 128 256)
# A fixed private folder rather than the multiarch library folder: the polkit action, the man
# pages and the panel's own program folder all name it.
set(ZEPH_INSTALL_PROGRAMDIR lib/zephlon8)

add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)

# The updater helper lies beside the programs it updates, where the polkit action names it; the
# programs carry their own copy too and run this one where only the administrator may write.
install(TARGETS quelder8 didi zephtool nusetup patcher make-di8 RUNTIME DESTINATION ${ZEPH_INSTALL_PROGRAMDIR})
# The help file lies beside the programs, where the panel looks for it.
install(FILES ${ZEPH_HELP_FILE} DESTINATION ${ZEPH_INSTALL_PROGRAMDIR})

# Relative links, so the tree works below any prefix and DESTDIR. A program run through a link
# still finds its program folder: it resolves /proc/self/exe.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(RELATIVE_PATH to_programs /${CMAKE_INSTALL_BINDIR} /${ZEPH_INSTALL_PROGRAMDIR})
foreach(program quelder8 zephtool make-di8)
  file(CREATE_LINK ${to_programs}/${program} ${CMAKE_BINARY_DIR}/install-links/${program} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/install-links/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

set(data ${CMAKE_SOURCE_DIR}/data)
install(FILES ${data}/${ZEPH_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/${ZEPH_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/icons/${ZEPH_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${ZEPH_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/data/icons/hicolor/${size}x${size}/apps/${ZEPH_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZEPH_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${data}/completion/zephtool DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${ZEPH_DOC_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zephlon8)

# Both need the prefix given at install time, which may differ from the configured one.
install(CODE "set(ZEPH_DATA_DIR \"${data}\")
set(ZEPH_STAGE_DIR \"${CMAKE_BINARY_DIR}/install-stage\")
set(ZEPH_INSTALL_PROGRAMDIR \"${ZEPH_INSTALL_PROGRAMDIR}\")
set(ZEPH_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  # pkexec runs only the exact path that the action names: the installed updater helper.
  set(ZEPH_NUSETUP_PATH "${CMAKE_INSTALL_PREFIX}/${ZEPH_INSTALL_PROGRAMDIR}/nusetup")
  configure_file("${ZEPH_DATA_DIR}/cz.zephlon8.nusetup.policy.in" "${ZEPH_STAGE_DIR}/cz.zephlon8.nusetup.policy" @ONLY)
  file(INSTALL "${ZEPH_STAGE_DIR}/cz.zephlon8.nusetup.policy"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/${ZEPH_INSTALL_DATADIR}/polkit-1/actions")
  # The programs read /etc/zephlon8 whatever their prefix; other prefixes keep their own etc.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc /etc)
  else()
    set(etc "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  file(INSTALL "${ZEPH_DATA_DIR}/etc/README" DESTINATION "${etc}/zephlon8")
]])

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zephlon8)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Zephlon 8 developers <zephlon8@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel of the Zephlon 8 Czech technical dictionaries")
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop control panel of the Zephlon 8 bilingual technical dictionaries: the list of
installed dictionary databases, their launchers, updates of the databases and of the programs,
a tray icon with the dictionaries. Includes zephtool, the publisher and administrator tool, and
didi, the package downloader. The dictionary program itself is not part of this package.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# These libraries are opened on first use (a transfer, a database, a cabinet or help file, a
# package body, a signature), so no linker entry names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libmdbsql3, libmdb3, libmspack0, libisal2, libssl3")
# qt6-wayland: the panel is then a native client of a Wayland session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, pkexec, xdg-utils")
configure_file(${data}/debian/postrm ${CMAKE_BINARY_DIR}/debian/postrm COPYONLY)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/zephlon8/README\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postrm ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
