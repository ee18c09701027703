# The Debian package (make deb): its files beyond the program's own, its control data, CPack.

# Who answers for the package; a distributor sets their own.
set(YOLK_MAINTAINER "The YOLKUMAN developers <yolkuman@example.org>"
    CACHE STRING "Debian package: maintainer (name <address>)")

# Debian keeps manual pages and changelogs compressed, without a time stamp in the gzip header.
function(yolk_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9 -n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()

# Installs a manual page (section taken from its name) compressed, as Debian wants it.
function(yolk_install_man page)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
    yolk_gzip(${page} ${gz})
    add_custom_target(man_${name} ALL DEPENDS ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()

yolk_install_man(${CMAKE_SOURCE_DIR}/dist/yolkuman.1)
set(yolk_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
yolk_gzip(${CMAKE_SOURCE_DIR}/dist/changelog ${yolk_changelog})
add_custom_target(yolk_changelog ALL DEPENDS ${yolk_changelog})
install(FILES ${yolk_changelog} dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES dist/yolkuman.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(dist/yolkuman.metainfo.xml.in ${CMAKE_BINARY_DIR}/org.example.yolkuman.metainfo.xml
    @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.example.yolkuman.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yolkuman)
set(CPACK_PACKAGE_VENDOR "The YOLKUMAN developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/strip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${YOLK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${YOLK_CREDIT_WEB})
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
