# The Debian package (make deb): its files beyond the program's own, its control data, CPack.

# Who answers for the package; a distributor sets their own.
set(YOLK_MAINTAINER "The YOLKUMAN developers <${YOLK_CONTACT_ADDRESS}>"
    CACHE STRING "Debian package: maintainer (name <address>)")

# Debian keeps manual pages and changelogs compressed, without a time stamp in the gzip header.
function(yolk_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9 -n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()

# Installs a manual page (section taken from its name; PAGE.in with the version and release date
# filled in) compressed, as Debian wants it.
function(yolk_install_man template)
    get_filename_component(name ${template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    set(page ${CMAKE_BINARY_DIR}/man/${name})
    configure_file(${template} ${page} @ONLY)
    yolk_gzip(${page} ${page}.gz)
    add_custom_target(man_${name} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

yolk_install_man(${CMAKE_SOURCE_DIR}/dist/yolkuman.1.in)
# Each Debian release's package is its own (its libraries' names differ), and says so in its
# version as Debian's backports do: 1.0-1~deb12u1 built on Debian 12, 1.0-1~deb13u1 on 13, so
# that neither is taken for the other and the newer release's sorts above the older's.
set(yolk_debian_release "")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release yolk_os_version REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" yolk_os_version "${yolk_os_version}")
    file(STRINGS /etc/os-release yolk_os_like REGEX "^ID(_LIKE)?=.*debian")
    if(yolk_os_like AND yolk_os_version MATCHES "^[0-9]+$")
        set(yolk_debian_release ${yolk_os_version})
    endif()
endif()
if(yolk_debian_release)
    set(yolk_revision "1~deb${yolk_debian_release}u1")
else()
    set(yolk_revision "1")
endif()
set(YOLK_DEB_REVISION ${yolk_revision}
    CACHE STRING "Debian package: the revision after the version (1~deb12u1 on Debian 12)")
set(YOLK_DEB_VERSION ${PROJECT_VERSION}-${YOLK_DEB_REVISION})
# The program's changelog and the package's (Debian's name for a package with a revision), both
# naming who answers for the package: the maintainer and the project's contact filled in.
set(YOLK_CHANGELOG_VERSION ${PROJECT_VERSION})
configure_file(dist/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(YOLK_CHANGELOG_VERSION ${YOLK_DEB_VERSION})
configure_file(dist/changelog.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
configure_file(dist/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
set(yolk_changelogs ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
yolk_gzip(${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
yolk_gzip(${CMAKE_BINARY_DIR}/changelog.Debian ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_target(yolk_changelog ALL DEPENDS ${yolk_changelogs})
install(FILES ${yolk_changelogs} ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry and the metainfo, named by the program's id, with the translations of po/
# merged in by gettext (translators edit the catalogues only).
set(YOLK_SCREENSHOT_URL ${YOLK_HOMEPAGE}/raw/main/tests/golden/startup.png)
set(yolk_desktop ${CMAKE_BINARY_DIR}/${YOLK_APP_ID}.desktop)
set(yolk_metainfo ${CMAKE_BINARY_DIR}/${YOLK_APP_ID}.metainfo.xml)
# msgfmt finds the metainfo's rules by the file's name, so the filled-in template keeps it.
set(yolk_metainfo_template ${CMAKE_BINARY_DIR}/metainfo/${YOLK_APP_ID}.metainfo.xml)
configure_file(dist/yolkuman.metainfo.xml.in ${yolk_metainfo_template} @ONLY)
file(GLOB yolk_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
add_custom_command(OUTPUT ${yolk_desktop}
    COMMAND ${MSGFMT_EXECUTABLE} --desktop --template=${CMAKE_SOURCE_DIR}/dist/yolkuman.desktop.in
        -d ${CMAKE_SOURCE_DIR}/po -o ${yolk_desktop}
    DEPENDS dist/yolkuman.desktop.in ${yolk_po_files} ${CMAKE_SOURCE_DIR}/po/LINGUAS VERBATIM)
add_custom_command(OUTPUT ${yolk_metainfo}
    COMMAND ${MSGFMT_EXECUTABLE} --xml --template=${yolk_metainfo_template}
        -d ${CMAKE_SOURCE_DIR}/po -o ${yolk_metainfo}
    DEPENDS ${yolk_metainfo_template} ${yolk_po_files} ${CMAKE_SOURCE_DIR}/po/LINGUAS VERBATIM)
add_custom_target(yolk_desktop_files ALL DEPENDS ${yolk_desktop} ${yolk_metainfo})
# bash-completion loads a command's completion by the command's name: one file serves both.
foreach(command yolkuman yolkuman-session)
    install(FILES dist/bash-completion/yolkuman DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ${command})
endforeach()
install(FILES ${yolk_desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${yolk_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Keeps ModemManager from probing a board with AT commands as it is plugged in.
set(YOLK_UDEV_RULES_DIR lib/udev/rules.d
    CACHE STRING "Where the board's udev rule is installed (relative to the prefix, or absolute)")
install(FILES dist/60-yolkuman-board.rules DESTINATION ${YOLK_UDEV_RULES_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yolkuman)
set(CPACK_PACKAGE_VENDOR "The YOLKUMAN developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${YOLK_DEB_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/strip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/installed-size.cmake)
set(CPACK_YOLK_INSTALLED_SIZE ${CMAKE_SOURCE_DIR}/dist/installed-size)
# The strip that knows the programs' architecture (the target's, in a cross build).
set(CPACK_YOLK_STRIP ${CMAKE_STRIP})
# The package is named and labelled by the architecture its programs are for, not this machine's.
if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${YOLK_DEB_ARCH})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${YOLK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${YOLK_HOMEPAGE})
# The libraries come from the binary; the font data is read at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hershey-fonts-data")
# Under a Wayland desktop that leaves decorations to the client (GNOME), SDL draws the window's
# title bar only through a libdecor plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a model car from the arrow keys through a parallel port")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "YOLKUMAN steers a model car wired to the data lines of a PC parallel port\n"
    "with the four arrow keys, through the Linux ppdev driver. Its window shows a\n"
    "live table of every value put on the port and how long each was held, and\n"
    "records that table to a session file on request. Where no parallel port is\n"
    "present it drives a simulated one, so it can be tried at once. Its screens\n"
    "are in Turkish. A second program, yolkuman-session, turns a recorded\n"
    "session into CSV, a picture of the drive, or a replay on the port.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
