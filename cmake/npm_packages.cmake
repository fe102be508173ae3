# Packages from the npm registry, installed at configure time by `npm ci` from
# a lock file that pins each one by version and integrity (no download
# address is recorded: npm takes the registry it is configured with).
#
# orvex_npm_ci(SOURCE_DIR PACKAGE OUT_DIR)
#   SOURCE_DIR  the folder of package.json and package-lock.json
#   PACKAGE     the package whose files the caller uses (named in messages)
#   OUT_DIR     variable set to the installed package's folder
# The install runs again only when the lock file changes; a build that
# cannot install stops at configure time and says what is missing.
function(orvex_npm_ci source_dir package out_dir)
    set(lock ${source_dir}/package-lock.json)
    file(READ ${lock} lock_text)
    string(JSON version ERROR_VARIABLE no_version GET "${lock_text}" packages "node_modules/${package}" version)
    if(no_version)
        message(FATAL_ERROR "${lock} pins no version of ${package}")
    endif()
    set(what "${package}@${version} (pinned by version and integrity in ${lock})")

    set(work ${CMAKE_CURRENT_BINARY_DIR}/npm)
    set(installed ${work}/node_modules/${package})
    # Copied, so that a changed lock file makes CMake configure again.
    configure_file(${source_dir}/package.json ${work}/package.json COPYONLY)
    configure_file(${lock} ${work}/package-lock.json COPYONLY)
    file(SHA256 ${lock} lock_hash)
    set(stamp ${work}/installed.sha256)
    if(EXISTS ${stamp} AND EXISTS ${installed}/package.json)
        file(READ ${stamp} done_hash)
        if(done_hash STREQUAL lock_hash)
            set(${out_dir} ${installed} PARENT_SCOPE)
            return()
        endif()
    endif()

    find_program(ORVEX_NPM npm)
    if(NOT ORVEX_NPM)
        message(FATAL_ERROR "npm is needed to install ${what}: install Debian's package npm "
                            "(./run does so when the npm command is missing)")
    endif()
    message(STATUS "npm ci: ${package}@${version}")
    execute_process(
        COMMAND ${ORVEX_NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
        WORKING_DIRECTORY ${work}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT EXISTS ${installed}/package.json)
        message(FATAL_ERROR "npm could not install ${what} from the npm registry "
                            "(npm ci in ${work} ended with ${result}):\n${output}\n"
                            "The build needs the registry once; later builds reuse ${installed}.")
    endif()
    file(WRITE ${stamp} ${lock_hash})
    set(${out_dir} ${installed} PARENT_SCOPE)
endfunction()
