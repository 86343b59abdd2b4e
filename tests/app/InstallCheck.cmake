# Installs the build into a throwaway prefix and checks the monitor arrives with its desktop entry
# and icon where desktops look for them. Run with -DBUILD_DIR=... -DPREFIX=...
cmake_policy(SET CMP0057 NEW) # if(IN_LIST) in script mode
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(path IN ITEMS bin/skelda-nlos-monitor share/applications/skelda-nlos-monitor.desktop
                      share/icons/hicolor/scalable/apps/skelda-nlos-monitor.svg)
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
