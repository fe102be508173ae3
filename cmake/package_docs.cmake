# What each Debian package carries beside its files: a copyright file and a
# compressed changelog under share/doc/<package>. The manual pages are
# installed by cmake/man_pages.cmake, in every build.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
# gzip -n: no name or time stamp, so the same sources give the same package.
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog.Debian RESULT_VARIABLE ORVEX_GZIP_RESULT)
if(NOT ORVEX_GZIP_RESULT EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the package changelog")
endif()

function(orvex_package_docs component package copyright)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES ${copyright} DESTINATION ${doc} COMPONENT ${component} RENAME copyright)
    install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${doc}
        COMPONENT ${component})
endfunction()

# orvex-host embeds the web view's chart library, installed from the npm
# registry (host/views/web): the tools' copyright file carries its licence,
# taken from the installed package itself.
function(orvex_tools_copyright out)
    set(base ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
    get_property(chart GLOBAL PROPERTY ORVEX_UPLOT_DIR)
    if(NOT chart)
        set(${out} ${base} PARENT_SCOPE)
        return()
    endif()
    file(READ ${base} text)
    file(READ ${chart}/package.json manifest)
    string(JSON name GET "${manifest}" name)
    string(JSON version GET "${manifest}" version)
    string(JSON licence GET "${manifest}" license)
    file(STRINGS ${chart}/LICENSE holders REGEX "^Copyright")
    list(TRANSFORM holders REPLACE "^Copyright (\\(c\\) )?" "")
    list(JOIN holders "\n " holders)
    file(READ ${chart}/LICENSE terms)
    string(FIND "${terms}" "Permission" start)
    string(SUBSTRING "${terms}" ${start} -1 terms)
    string(STRIP "${terms}" terms)
    # A copyright file's licence text: each line indented, empty lines as " .".
    string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
    string(REPLACE "\n" "\n " terms "${terms}")
    string(APPEND text "\nFiles: usr/bin/orvex-host\n"
        "Copyright: ${holders}\n"
        "License: Expat\n"
        "Comment: orvex-host embeds the web view's chart library, the npm package\n"
        " ${name} ${version} (${licence}).\n"
        "\nLicense: Expat\n ${terms}\n")
    file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright.tools "${text}")
    set(${out} ${PROJECT_BINARY_DIR}/debian/copyright.tools PARENT_SCOPE)
endfunction()

set(ORVEX_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
orvex_tools_copyright(ORVEX_TOOLS_COPYRIGHT)
orvex_package_docs(runtime ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} ${ORVEX_COPYRIGHT})
orvex_package_docs(dev ${CPACK_DEBIAN_DEV_PACKAGE_NAME} ${ORVEX_COPYRIGHT})
orvex_package_docs(tools ${CPACK_DEBIAN_TOOLS_PACKAGE_NAME} ${ORVEX_TOOLS_COPYRIGHT})
