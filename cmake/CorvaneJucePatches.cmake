# The JUCE tree in use must carry exactly the patches that patches/juce/series lists, in its order.
# scripts/setup.sh records that in the tree as the series' stamp: the SHA-256 of the series file
# and of each patch it lists, as sha256sum lists them. A tree whose stamp differs, or that has
# none, is refused; editing the series or a patch configures the build again.
function(corvane_check_juce_patches juce_dir default_juce_dir)
    set(patch_dir "${CMAKE_SOURCE_DIR}/patches/juce")
    set(stamp "${juce_dir}/.corvane-patches")
    file(STRINGS "${patch_dir}/series" patches)

    file(SHA256 "${patch_dir}/series" hash)
    set(expected "${hash}  series\n")
    set(inputs "${patch_dir}/series")

    foreach(patch IN LISTS patches)
        if(NOT EXISTS "${patch_dir}/${patch}")
            message(FATAL_ERROR "patches/juce/series names ${patch}, which patches/juce/ does not hold")
        endif()
        file(SHA256 "${patch_dir}/${patch}" hash)
        string(APPEND expected "${hash}  ${patch}\n")
        list(APPEND inputs "${patch_dir}/${patch}")
    endforeach()

    set(found "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" found)
        list(APPEND inputs "${stamp}")
    endif()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})

    if(found STREQUAL expected)
        return()
    endif()

    get_filename_component(juce_dir "${juce_dir}" ABSOLUTE)
    get_filename_component(default_juce_dir "${default_juce_dir}" ABSOLUTE)

    if(juce_dir STREQUAL default_juce_dir)
        message(FATAL_ERROR "The JUCE tree in ${juce_dir} does not carry exactly the framework patches "
                            "that patches/juce/series lists: run scripts/setup.sh, which unpacks and patches it afresh.")
    endif()

    message(FATAL_ERROR "The JUCE checkout in ${juce_dir} is not marked as carrying exactly the framework "
                        "patches that patches/juce/series lists. Apply each patch it names, in that order, to a "
                        "clean checkout (patch -d ${juce_dir} -p1 --fuzz=0 < patches/juce/NAME), then record "
                        "the series in the checkout from the top of this tree with:\n"
                        "  (cd patches/juce && sha256sum series $(cat series)) > ${juce_dir}/.corvane-patches")
endfunction()
