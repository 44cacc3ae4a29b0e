/*
 * Turns a BundleSearch into an ordered list of places and picks the first that is there; the paths
 * come in as data, so the search itself does not depend on this machine's folders.
 */
#include "BundleLocation.h"

#include "PluginLoader.h"

namespace corvane::render
{
BundleSearch BundleSearch::forThisProgram()
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile),
             juce::File (CORVANE_BUILD_TREE),
             hosting::builtBundle(),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3") };
}

std::vector<juce::File> bundleCandidates (const BundleSearch& search)
{
    std::vector<juce::File> candidates;

    // A copy of the program that runs from outside the build tree skips that tree's bundle, even
    // where it exists.
    if (search.executable.isAChildOf (search.buildTree))
        candidates.push_back (search.builtBundle);

    candidates.push_back (search.userVst3Folder.getChildFile ("Corvane.vst3"));
    candidates.push_back (search.systemVst3Folder.getChildFile ("Corvane.vst3"));
    return candidates;
}

std::optional<juce::File> findBundle (const BundleSearch& search)
{
    // A VST3 bundle is a directory, so a plain file of that name is passed over.
    for (const auto& candidate : bundleCandidates (search))
        if (candidate.isDirectory())
            return candidate;

    return std::nullopt;
}
} // namespace corvane::render
