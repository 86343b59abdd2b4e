# Runs one fuzz target for a few seconds over its seeds, in a scratch corpus emptied first so the
# run does not depend on earlier ones. Invoked by ctest: cmake -DFUZZER=... -DSEEDS=...
# -DDICTIONARY=... -DWORK=... -DSECONDS=... -P RunSmoke.cmake
# Inputs stay below 16 KiB (a full 16-track envelope is about 5 KiB): the deep-nesting files of the
# JSON test suite would otherwise set the length and slow every run tenfold. The 262,144-byte gate is
# checked by padding accepted messages instead.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
if(NOT IS_DIRECTORY "${SEEDS}")
    message(FATAL_ERROR "no seed corpus at ${SEEDS}; build the fuzz_seeds target")
endif()
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=4096 -max_len=16384 -print_final_stats=1
            "-dict=${DICTIONARY}"
            "-artifact_prefix=${WORK}/artifacts/" "${WORK}/corpus" "${SEEDS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result}); the input is in ${WORK}/artifacts")
endif()
