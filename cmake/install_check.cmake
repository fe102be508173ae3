# `cmake --install` copies what the build made. When part of it was never
# built (say, only the demo's targets), a plain install stops half way with
# some files copied; instead, every installed target is checked first and the
# install refuses before copying anything.
#
# orvex_install_check_begin() goes before the first install rule;
# orvex_install_check_end(targets...) after the last target is defined.
function(orvex_install_check_begin)
    install(CODE "include(\"${PROJECT_BINARY_DIR}/orvex_install_check.cmake\")" ALL_COMPONENTS)
endfunction()

function(orvex_install_check_end)
    set(checks "")
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            string(APPEND checks
                "if(NOT EXISTS \"$<TARGET_FILE:${target}>\")\n"
                "    list(APPEND missing ${target})\n"
                "endif()\n")
        endif()
    endforeach()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/orvex_install_check.cmake CONTENT
"set(missing \"\")
${checks}if(missing)
    string(REPLACE \";\" \", \" missing \"\${missing}\")
    message(FATAL_ERROR \"not built: \${missing}. Build the tree first \"
        \"(cmake --build ${PROJECT_BINARY_DIR}); nothing was installed.\")
endif()
")
endfunction()
