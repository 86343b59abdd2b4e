# Installs the build into a throwaway prefix and checks the programs arrive with their desktop entry,
# icon, metainfo, manual pages, completion and documentation where a desktop and its tools look for
# them. Run with -DBUILD_DIR=... -DPREFIX=...
cmake_policy(SET CMP0057 NEW) # if(IN_LIST) in script mode
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(path IN ITEMS bin/skelda-nlos-monitor share/applications/skelda-nlos-monitor.desktop
                      share/icons/hicolor/scalable/apps/skelda-nlos-monitor.svg
                      share/metainfo/org.brinor.SkeldaNLOS.metainfo.xml bin/skelda-nlos
                      share/man/man1/skelda-nlos.1.gz share/man/man1/skelda-nlos-monitor.1.gz
                      share/bash-completion/completions/skelda-nlos share/doc/skelda-nlos/copyright
                      share/doc/skelda-nlos/examples/synthetic-envelope.json)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/skelda-nlos-monitor.desktop" entry)
foreach(line IN ITEMS "Type=Application" "Exec=skelda-nlos-monitor" "Icon=skelda-nlos-monitor"
                      "StartupWMClass=skelda-nlos-monitor")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
