# A static library that compiles JUCE modules links them privately, so that their sources are
# compiled into it once; its users see the module headers and settings through these properties.
function(corvane_export_module_headers target)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)
endfunction()

# JUCE's Linux build that replaces the bundled libpng, libjpeg and zlib by the system's links them
# into targets it creates itself; other targets that compile juce_graphics need them too.
add_library(corvane_system_libraries INTERFACE)
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(corvane_system_libraries INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# GCC's link-time optimisation runs its back end in parallel only when asked to.
add_library(corvane_parallel_lto INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(corvane_parallel_lto INTERFACE $<$<CONFIG:Release>:-flto=auto>)
endif()
