#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace corvane::render
{
/** Where corvane-render looks for Corvane.vst3 when no --plugin is given. */
struct BundleSearch
{
    juce::File executable;        // the running program
    juce::File buildTree;         // the build tree it was built in
    juce::File builtBundle;       // the bundle that build tree makes
    juce::File userVst3Folder;    // ~/.vst3
    juce::File systemVst3Folder;  // /usr/lib/vst3

    /** The search of this program: its own executable, this build's tree, the user's and the system's folders. */
    static BundleSearch forThisProgram();
};

/** The bundles to try, in order: the build tree's own bundle when the program runs from inside
    that tree, then Corvane.vst3 in the user's VST3 folder, then in the system's. */
std::vector<juce::File> bundleCandidates (const BundleSearch& search);

/** The first candidate that exists, if any. */
std::optional<juce::File> findBundle (const BundleSearch& search);
} // namespace corvane::render
