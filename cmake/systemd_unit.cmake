# orvex_configure_unit(BINARY OUTPUT): the template unit with its command.
set(ORVEX_SERVICE_CONFIG_DIR /etc/orvex)
set(ORVEX_SERVICE_UNIT_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/systemd/orvex-host@.service.in)

# binary may be a generator expression ($<TARGET_FILE:orvex-host>).
function(orvex_configure_unit binary output)
    set(ORVEX_SERVICE_BINARY ${binary})
    file(READ ${ORVEX_SERVICE_UNIT_TEMPLATE} template)
    string(CONFIGURE "${template}" unit @ONLY)
    file(GENERATE OUTPUT ${output} CONTENT "${unit}")
endfunction()

