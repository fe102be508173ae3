# Debian packages, made by CPack from the install rules' components:
#   liborvex1     (runtime) the shared libraries
#   liborvex-dev  (dev)     headers, orvex(3), the CMake package, pkg-config files,
#                           the examples' sources, the unversioned .so links
#   orvex-tools   (tools)   orvex-host, orvex-plc-sim and their man pages (man/),
#                           orvex-host@.service and its system user
# `./run package` configures a build with the /usr prefix and calls cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR "Orvex developers")
set(CPACK_PACKAGE_CONTACT "Orvex developers <developers@orvex.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The synopsis of every package is the project's description.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# orvex-host links the line kit, which is in another package of this build:
# dpkg-shlibdeps finds it in the build tree (the dependency on liborvex1 is
# stated below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/host/kit)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liborvex${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library package tells dpkg-shlibdeps of other packages what to depend
# on, and lets dpkg's ldconfig trigger refresh the cache (no maintainer
# scripts needed).
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/shlibs
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop_ldconfig_scripts.cmake)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "This package holds the shared libraries.\nThe driver decides what goes on a Modbus RTU line next, builds the request\nframes, judges the replies and keeps a local register image; the line kit\nruns it on a serial line or over TCP for any Qt host.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liborvex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "liborvex${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), ${ORVEX_QT_DEV_PACKAGES}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "This package holds the development files.\nHeaders, the CMake package (find_package(Orvex)), pkg-config files and\nthe sources of the example hosts.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME orvex-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "This package holds the tools.\norvex-host runs the driver on a serial line, RTU over TCP or Modbus TCP\nand shows the values; orvex-plc-sim serves a simulated PLC.")
# orvex-host loads the driver library at run time, which shlibdeps cannot see,
# and links the line kit of the same build.
# adduser makes the system user of orvex-host@.service (postinst).
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "liborvex${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), adduser")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/tools.postinst ${PROJECT_BINARY_DIR}/debian/tools/postinst
    COPYONLY)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/tools/postinst)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
