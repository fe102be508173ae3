# The service files of orvex-tools: the template unit orvex-host@.service
# (one instance per line file in /etc/orvex) and the sysusers.d entry of its
# system user. ORVEX_SERVICE_BINARY is the installed orvex-host; the tests
# make a copy of the unit with the build tree's.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/systemd_unit.cmake)

orvex_configure_unit(${CMAKE_INSTALL_FULL_BINDIR}/orvex-host
    ${PROJECT_BINARY_DIR}/systemd/orvex-host@.service)
install(FILES ${PROJECT_BINARY_DIR}/systemd/orvex-host@.service
    DESTINATION lib/systemd/system COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/systemd/orvex.sysusers
    DESTINATION lib/sysusers.d RENAME orvex.conf COMPONENT tools)
