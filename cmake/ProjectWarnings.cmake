# Warnings as errors for project code only; third-party headers are included as system headers.
function(skelda_project_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
        -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
    # GCC 12's optimiser reports std::string copies inlined from libstdc++ as overlapping or
    # uninitialised (GCC bugs 105329, 105651); these are not findings in our code.
    target_compile_options(${target} PRIVATE
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-maybe-uninitialized>)
    # GCC 12 reports impossible overlaps inside libstdc++'s std::string at -O2 (GCC bug 105329);
    # the optimised presets would otherwise fail on correct code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
