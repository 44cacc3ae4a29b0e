# Sanitizer builds, with clang: configure with -DCORVANE_SANITIZER=address for AddressSanitizer
# with UndefinedBehaviorSanitizer (and libFuzzer's coverage, for the state fuzzer), or
# -DCORVANE_SANITIZER=thread for ThreadSanitizer. Every target after this point is instrumented,
# the JUCE modules that it compiles included. Any report ends the program with an error.
set(CORVANE_SANITIZER "" CACHE STRING "Sanitizer build: address, thread, or empty for none")

if(CORVANE_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(CORVANE_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT CORVANE_SANITIZER STREQUAL "")
    message(FATAL_ERROR "CORVANE_SANITIZER is address, thread or empty, not ${CORVANE_SANITIZER}")
endif()

if(CORVANE_SANITIZER)
    # LLVM's linker: GNU ld takes minutes for each instrumented JUCE module.
    add_link_options(-fuse-ld=lld)

    # Debian 12's libstdc++ marks std::get_temporary_buffer deprecated and still calls it from
    # std::stable_sort, which JUCE uses; clang reports that inside the library's own header.
    # Without __DEPRECATED the library leaves out its deprecation marks (and only those).
    add_compile_options(-U__DEPRECATED)

    # The sanitizer's runtime lives in the host executable, so the plug-in modules link with
    # undefined references to it; JUCE links them with --no-undefined, which the later option
    # overrides.
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL target_link_options Corvane_VST3 PRIVATE -Wl,-z,undefs)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL target_link_options Corvane_LV2 PRIVATE -Wl,-z,undefs)
endif()

# scripts/sanitizers.sh builds unoptimised, which compiles the instrumented JUCE modules three
# times faster; the code that the torture host and the fuzzer spend their time in stays optimised.
if(CORVANE_SANITIZER)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_source_files_properties
        "${CMAKE_SOURCE_DIR}/source/CorvaneCompactProcessor.cpp"
        "${CMAKE_SOURCE_DIR}/source/WarmthProcessor.cpp"
        "${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
        "${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp"
        "${JUCE_MODULES_DIR}/juce_dsp/juce_dsp.cpp"
        TARGET_DIRECTORY Corvane PROPERTIES COMPILE_OPTIONS -O1)
endif()
