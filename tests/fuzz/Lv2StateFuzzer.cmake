# The LV2 state fuzzer: arbitrary bytes as the state text that a host hands the plug-in's state
# restore, through its LV2 descriptor. Built with the state fuzzer in the AddressSanitizer build,
# where CTest runs it for a bounded time, from seeds of state texts (lv2-corpus/).
if(CORVANE_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(CORVANE_LV2_FUZZ_SECONDS 30 CACHE STRING "How long CTest runs the LV2 state fuzzer")

    add_executable(corvane_lv2_state_fuzzer
        Lv2StateFuzzer.cpp
        ../../source/lv2/Lv2Descriptor.cpp
        ../../source/lv2/Lv2PluginInstance.cpp)
    target_link_libraries(corvane_lv2_state_fuzzer PRIVATE corvane_lv2_support Corvane)
    target_link_options(corvane_lv2_state_fuzzer PRIVATE -fsanitize=fuzzer)

    set(lv2_working_corpus "${CMAKE_CURRENT_BINARY_DIR}/lv2-working-corpus")
    add_test(NAME corvane_lv2_state_fuzzer_corpus COMMAND ${CMAKE_COMMAND} -E make_directory "${lv2_working_corpus}")
    set_tests_properties(corvane_lv2_state_fuzzer_corpus PROPERTIES FIXTURES_SETUP lv2_state_fuzzer_corpus)
    add_test(NAME corvane_lv2_state_fuzzer
             COMMAND corvane_lv2_state_fuzzer -max_total_time=${CORVANE_LV2_FUZZ_SECONDS} -seed=${CORVANE_FUZZ_SEED}
                     -timeout=10 -max_len=4096 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/lv2-
                     -print_final_stats=1 "${lv2_working_corpus}" "${CMAKE_CURRENT_SOURCE_DIR}/lv2-corpus")
    set_tests_properties(corvane_lv2_state_fuzzer PROPERTIES FIXTURES_REQUIRED lv2_state_fuzzer_corpus TIMEOUT 600)
endif()
