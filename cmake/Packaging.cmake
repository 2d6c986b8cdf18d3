# make package: a .deb for Debian 12, installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "Quorvex")
set(CPACK_PACKAGE_CONTACT "The Quorvex project <maintainers@users.noreply.c-seed-36973352.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts data between the IBM EBCDIC code pages and 7-bit ASCII, ISO-8859-1 or UTF-8, in a Qt window and on the command line, with hex input, hex dumps and a round-trip check.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps finds the Qt and ICU libraries; the platform plugins are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# quorvex-dask runs only where Dask is installed; the rest of the package does without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed")

include(CPack)
