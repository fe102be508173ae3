# Installs the library, <orvex/orvex.h>, the CMake package (find_package(Orvex)
# gives Orvex::orvex, and Orvex::line when the line kit is built) and orvex.pc;
# the line kit's parts are installed from host/kit/install.cmake.
set(ORVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvex)

install(TARGETS orvex EXPORT OrvexTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES core/orvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvex COMPONENT dev)

configure_package_config_file(cmake/OrvexConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OrvexConfig.cmake
    INSTALL_DESTINATION ${ORVEX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvexConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvexConfig.cmake ${PROJECT_BINARY_DIR}/OrvexConfigVersion.cmake
    DESTINATION ${ORVEX_CMAKE_DIR} COMPONENT dev)

# orvex.pc finds its prefix from its own place, so an installed tree can move.
file(RELATIVE_PATH ORVEX_PC_TO_PREFIX
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/orvex.pc.in ${PROJECT_BINARY_DIR}/orvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The export set is written once every target in it is known.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
    install EXPORT OrvexTargets NAMESPACE Orvex:: DESTINATION ${ORVEX_CMAKE_DIR} COMPONENT dev)
