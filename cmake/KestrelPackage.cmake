# The Debian package (cmake --build build --target package): kestrel-isp_<version>_<arch>.deb
# of what the install rules put under /usr. dpkg-shlibdeps (dpkg-dev) works out the libraries the
# programs need, so apt brings Qt, sg3_utils' library and the C++ runtime along.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel-isp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrel ISP developers")
set(CPACK_PACKAGE_CONTACT "Kestrel ISP developers <kestrel-isp@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update of USB card-reader controllers")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kestrel-isp)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it and indents it for the control file.
set(CPACK_PACKAGE_DESCRIPTION "Kestrel ISP programs and verifies the firmware of a family of USB card-reader
controllers in system: it checks that an image suits the connected controller,
personalises it with a serial number and the operator's identification data,
switches the controller into its ISP loader, sends the image and has the
loader compare it.

kestrel-isp-gui is the operator's window (Qt 6), kestrel-isp the same window
as a command line for production scripts, and kestrel-demo-images makes a
working directory for the built-in emulated machine. A udev rule gives the
plugdev group access to the readers' SCSI generic nodes.")

include(CPack)
