# Run by CPack after the packages are made. CPack gives a package holding a
# shared library postinst and postrm scripts that call ldconfig; dpkg's
# ldconfig trigger (the package's "triggers" file) does that job today, and
# the scripts would run ldconfig a second time. Rebuild the library package
# without them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    if(NOT name MATCHES "^liborvex[0-9]+_")
        continue()
    endif()
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
    endif()
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
        RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-deb could not rebuild ${package}")
    endif()
    file(REMOVE_RECURSE ${tree})
endforeach()
