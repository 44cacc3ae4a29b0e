// Where corvane-render finds Corvane.vst3 without --plugin: the build tree's bundle only when run
// from that tree, then the user's VST3 folder, then the system's.

#include "BundleLocation.h"

#include <gtest/gtest.h>

namespace
{
// Each case creates some of the three bundles on disk, places the executable inside or outside the
// build tree, and expects the first eligible bundle or none.
TEST (BundleLocation, TakesTheFirstBundleThatExistsInTheDocumentedOrder)
{
    // Supplies an unused path, which the test then uses as a folder.
    const juce::TemporaryFile folder;
    const auto root = folder.getFile();
    const auto buildTree = root.getChildFile ("build");

    corvane::render::BundleSearch search;
    search.buildTree = buildTree;
    search.builtBundle = buildTree.getChildFile ("VST3/Corvane.vst3");
    search.userVst3Folder = root.getChildFile ("home/.vst3");
    search.systemVst3Folder = root.getChildFile ("usr/lib/vst3");

    const auto built = search.builtBundle;
    const auto user = search.userVst3Folder.getChildFile ("Corvane.vst3");
    const auto system = search.systemVst3Folder.getChildFile ("Corvane.vst3");

    struct Case
    {
        const char* description;
        bool runFromBuildTree;
        std::vector<juce::File> present;
        std::optional<juce::File> found;
    };

    // The last case has a built bundle on disk, yet nothing is found, because the executable lies
    // outside the build tree.
    const Case cases[] = {
        { "build tree first when run from it", true, { built, user, system }, built },
        { "user's when run from the build tree without a built bundle", true, { user, system }, user },
        { "the built bundle is not used from outside the tree", false, { built, system }, system },
        { "user's before the system's", false, { user, system }, user },
        { "system's alone", false, { system }, system },
        { "none", false, { built }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Clears the bundles of the case before, which could otherwise be found in this one.
        root.deleteRecursively();

        // A VST3 bundle is a folder, so an empty one is enough here; its parent folders are
        // created with it.
        for (const auto& bundle : c.present)
            ASSERT_TRUE (bundle.createDirectory().wasOk());

        // The program itself is never created: its path alone tells the search where it runs from.
        search.executable = c.runFromBuildTree ? buildTree.getChildFile ("tools/corvane-render/corvane-render")
                                               : root.getChildFile ("bin/corvane-render");

        EXPECT_EQ (corvane::render::findBundle (search), c.found);
    }

    // The temporary file's own clean-up does not remove a folder that still has contents.
    root.deleteRecursively();
}
} // namespace
