# The manual pages, written by hand in man/: the version is put in and each
# page compressed at configure time (gzip -n: no name or time stamp, so the
# same sources give the same package), then installed with the component that
# carries what the page describes.
#   orvex-host(1), orvex-plc-sim(1)   tools    (only when the tools are built)
#   orvex(3)                          dev      (the driver's entry points)
find_program(ORVEX_GZIP gzip)
if(NOT ORVEX_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual pages (Debian package gzip)")
endif()

# orvex_man_page(PAGE SECTION COMPONENT): man/PAGE.SECTION into
# share/man/manSECTION/PAGE.SECTION.gz.
function(orvex_man_page page section component)
    set(ORVEX_VERSION ${PROJECT_VERSION})
    set(out ${PROJECT_BINARY_DIR}/man/${page}.${section})
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.${section} ${out} @ONLY)
    execute_process(COMMAND ${ORVEX_GZIP} -9nkf ${out} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${out}")
    endif()
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

orvex_man_page(orvex 3 dev)
if(TARGET orvex-host)
    orvex_man_page(orvex-host 1 tools)
endif()
if(TARGET orvex-plc-sim)
    orvex_man_page(orvex-plc-sim 1 tools)
endif()
