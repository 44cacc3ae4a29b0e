// Paints the editor's background picture and writes it as a PNG.
// Usage: corvane-picture <output.png>

#include "PictureArtwork.h"
#include "PngWriter.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: corvane-picture <output.png>\n";
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute path is used as
    // it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The whole PNG is encoded in memory first, so replaceWithData can swap in the finished file
    // and a failed write does not leave a half-written picture at the target.
    juce::MemoryOutputStream png;
    corvane::picture::writeOpaqueRgbaPng (corvane::picture::paintPicture(), png);

    if (! file.replaceWithData (png.getData(), png.getDataSize()))
    {
        std::cerr << "corvane-picture: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Wrote " << file.getFullPathName() << ": " << corvane::picture::pictureWidth << " x "
              << corvane::picture::pictureHeight << ", " << png.getDataSize() << " bytes\n";
    return 0;
}
