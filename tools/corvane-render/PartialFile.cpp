#include "PartialFile.h"

#include "InterruptCleanup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::render
{
namespace
{
constexpr size_t bufferSize = 1 << 16;

mode_t modeForNewFile (const juce::File& target)
{
    struct stat existing {};

    if (stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        return existing.st_mode & 07777;

    static const auto mask = []
    {
        const auto current = umask (0); // reading it means setting it: set back at once, read once
        umask (current);
        return current;
    }();

    return 0666 & ~mask;
}
} // namespace

std::variant<std::unique_ptr<PartialFile>, FileError> PartialFile::createBeside (const juce::File& target)
{
    auto pattern = target.getSiblingFile ("." + target.getFileName() + ".corvane-partial-XXXXXX").getFullPathName().toStdString();
    const auto descriptor = mkstemp (pattern.data());

    if (descriptor < 0)
        return FileError { "cannot write '" + target.getFullPathName() + "': " + juce::String (std::strerror (errno)) };

    std::unique_ptr<PartialFile> file (new PartialFile (descriptor, target, juce::File (juce::String (pattern))));
    file->cleanupSlot = InterruptCleanup::arm (pattern.c_str());
    fchmod (descriptor, modeForNewFile (target));
    return file;
}

PartialFile::PartialFile (int descriptorIn, const juce::File& targetIn, const juce::File& pathIn)
    : descriptor (descriptorIn), target (targetIn), path (pathIn)
{
    buffer.malloc (bufferSize);
}

PartialFile::~PartialFile()
{
    if (descriptor >= 0)
        close (descriptor);

    if (! committed)
        unlink (path.getFullPathName().toRawUTF8());

    InterruptCleanup::disarm (cleanupSlot);
}

bool PartialFile::fail (int errorNumber)
{
    if (firstErrorNumber == 0)
        firstErrorNumber = errorNumber;

    return false;
}

bool PartialFile::writeBuffer()
{
    if (firstErrorNumber != 0)
        return false;

    for (size_t done = 0; done < bufferedBytes;)
    {
        const auto written = ::write (descriptor, buffer.get() + done, bufferedBytes - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return fail (written < 0 ? errno : ENOSPC);

        done += (size_t) written;
    }

    bufferedBytes = 0;
    return true;
}

bool PartialFile::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        if (bufferedBytes == bufferSize && ! writeBuffer())
            return false;

        const auto chunk = std::min (numBytes, bufferSize - bufferedBytes);
        std::memcpy (buffer.get() + bufferedBytes, bytes, chunk);
        bufferedBytes += chunk;
        bytes += chunk;
        numBytes -= chunk;
        position += (juce::int64) chunk;
    }

    return firstErrorNumber == 0;
}

bool PartialFile::setPosition (juce::int64 newPosition)
{
    if (! writeBuffer())
        return false;

    if (lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        return fail (errno);

    position = newPosition;
    return true;
}

FileError PartialFile::describe (int errorNumber) const
{
    const auto reason = errorNumber == ENOSPC ? juce::String ("the disk is full")
                      : errorNumber == EDQUOT ? juce::String ("the disk quota is used up")
                                              : juce::String (std::strerror (errorNumber));
    return FileError { "cannot write '" + target.getFullPathName() + "': " + reason };
}

std::optional<FileError> PartialFile::error() const
{
    if (firstErrorNumber == 0)
        return std::nullopt;

    return describe (firstErrorNumber);
}

std::optional<FileError> PartialFile::commit()
{
    if (writeBuffer() && fsync (descriptor) != 0)
        fail (errno);

    if (close (descriptor) != 0)
        fail (errno);

    descriptor = -1;

    if (firstErrorNumber == 0 && rename (path.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (errno);

    committed = firstErrorNumber == 0;
    InterruptCleanup::disarm (std::exchange (cleanupSlot, -1));
    return error();
}
} // namespace corvane::render
