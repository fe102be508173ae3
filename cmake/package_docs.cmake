# What each Debian package carries beside its files: a copyright file and a
# compressed changelog under share/doc/<package>, and for the tools a man
# page per program, made by help2man from its --help and its --version (the
# project version the program was built with).
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
# gzip -n: no name or time stamp, so the same sources give the same package.
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog.Debian RESULT_VARIABLE ORVEX_GZIP_RESULT)
if(NOT ORVEX_GZIP_RESULT EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the package changelog")
endif()

function(orvex_package_docs component package)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

orvex_package_docs(runtime ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
orvex_package_docs(dev ${CPACK_DEBIAN_DEV_PACKAGE_NAME})
orvex_package_docs(tools ${CPACK_DEBIAN_TOOLS_PACKAGE_NAME})

find_program(ORVEX_HELP2MAN help2man)
if(NOT ORVEX_HELP2MAN)
    message(FATAL_ERROR "help2man is needed to make the tools' man pages (Debian package help2man)")
endif()

# orvex_man_page(target "one-line description")
function(orvex_man_page target summary)
    if(NOT TARGET ${target})
        return()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${ORVEX_HELP2MAN} --no-info --no-discard-stderr --section=1
                --name=${summary}
                --output=${page} $<TARGET_FILE:${target}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${target}
        COMMENT "Man page of ${target}"
        VERBATIM)
    add_custom_target(${target}_man_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()

orvex_man_page(orvex-host "run the Orvex Modbus RTU master driver on a line and show its values")
orvex_man_page(orvex-plc-sim "serve simulated Modbus RTU PLC stations on a device")
