/*
 * Writes an output under a temporary name in its target's directory and renames it over the target
 * at commit, so that a render that fails or is interrupted before then leaves the target as it
 * was. Bytes pass from write() through a memory buffer to the descriptor; finish() flushes, syncs
 * and closes, and commit() does that too before it renames. The first error is kept and stops
 * later writing and the rename. Until commit or destruction an InterruptCleanup slot covers the
 * file, and the destructor removes one that was not committed.
 */
#include "PartialFile.h"

#include "InterruptCleanup.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::render
{
namespace
{
constexpr size_t bufferSize = 1 << 16;
constexpr int attemptsAtAFreeName = 100;
constexpr char suffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/** Random letters and digits, as mkstemp(3) puts in place of its XXXXXX. */
std::string randomSuffix()
{
    thread_local std::mt19937 generator { std::random_device{}() };
    // The array's size counts its terminating null: 62 characters make 63, so the last index to
    // pick is 61.
    std::uniform_int_distribution<size_t> pick (0, sizeof (suffixCharacters) - 2);
    std::string suffix (PartialFile::suffixLength, ' ');

    for (auto& character : suffix)
        character = suffixCharacters[pick (generator)];

    return suffix;
}
} // namespace

juce::String PartialFile::namePrefixFor (const juce::File& target)
{
    const auto affixBytes = std::strlen (".") + std::strlen (".corvane-partial-") + suffixLength;
    auto name = target.getFileName();

    // NAME_MAX counts bytes, so the length is measured in UTF-8 while whole characters are
    // dropped, which never splits one. The fixed parts take 18 bytes besides the suffix.
    while (name.isNotEmpty() && name.getNumBytesAsUTF8() + affixBytes > NAME_MAX)
        name = name.dropLastCharacters (1);

    return "." + name + ".corvane-partial-";
}

juce::Array<juce::File> PartialFile::findBeside (const juce::File& target)
{
    const auto prefix = namePrefixFor (target);
    juce::Array<juce::File> found;

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
    {
        const auto name = entry.getFile().getFileName();

        // The exact length and the character set keep out files that merely begin like a partial
        // one. Only names are compared, so a file still being written is found as well.
        if (name.startsWith (prefix) && (size_t) name.length() == (size_t) prefix.length() + suffixLength
            && name.substring (prefix.length()).containsOnly (suffixCharacters))
            found.add (entry.getFile());
    }

    return found;
}

std::variant<std::unique_ptr<PartialFile>, FileError> PartialFile::createBeside (const juce::File& target)
{
    const auto fail = [&target] (int errorNumber)
    { return FileError { "cannot write '" + target.getFullPathName() + "': " + juce::String (std::strerror (errorNumber)) }; };

    // A replaced file keeps its permissions; a new one gets those that the umask leaves of 0666,
    // as open(2) applies it.
    struct stat existing {};
    const auto replacing = stat (target.getFullPathName().toRawUTF8(), &existing) == 0;
    // The mask strips the file type: 0100644 becomes 0644.
    const auto mode = replacing ? (mode_t) (existing.st_mode & 07777) : (mode_t) 0666;

    for (int attempt = 0; attempt < attemptsAtAFreeName; ++attempt)
    {
        const auto path = target.getSiblingFile (namePrefixFor (target) + randomSuffix()).getFullPathName();
        struct stat taken {};

        // Unlike stat, lstat also sees a symbolic link that leads nowhere. A name taken after this
        // check makes the exclusive open fail with EEXIST, which tries another.
        if (lstat (path.toRawUTF8(), &taken) == 0)
            continue;

        if (path.getNumBytesAsUTF8() >= PATH_MAX)
            return fail (ENAMETOOLONG);

        const auto created = InterruptCleanup::create (path.toRawUTF8(), O_WRONLY | O_CLOEXEC, mode);

        if (created.descriptor < 0)
        {
            if (errno == EEXIST)
                continue;

            if (errno == ENOBUFS)
                return FileError { "cannot write '" + target.getFullPathName() + "': too many files are being written at once" };

            return fail (errno);
        }

        const auto descriptor = created.descriptor;

        // The umask has cut the mode given to open(2): under 022, a replaced file's 0664 would
        // come out as 0644.
        if (replacing)
            fchmod (descriptor, mode);

        std::unique_ptr<PartialFile> file (new PartialFile (descriptor, target, juce::File (path)));
        file->cleanupSlot = created.slot;
        return file;
    }

    return fail (EEXIST);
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

    // Removal comes before disarming, so that a signal in between still finds the file covered.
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

        // A write that returns 0 sets no errno, so it is recorded as a full disk; without an error
        // the loop would never end.
        if (written <= 0)
            return fail (written < 0 ? errno : ENOSPC);

        done += (size_t) written;
    }

    bufferedBytes = 0;
    return true;
}

// A full buffer is flushed only when more bytes arrive: 100000 bytes into an empty one write 65536
// and leave 34464 waiting. An error can therefore surface in a later call, at the latest in
// finish().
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
    // Buffered bytes belong at the old offset, so they must go out before the seek.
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
                      : errorNumber == EFBIG ? juce::String ("it would outgrow the largest file this process may write (ulimit -f)")
                                              : juce::String (std::strerror (errorNumber));
    return FileError { "cannot write '" + target.getFullPathName() + "': " + reason };
}

std::optional<FileError> PartialFile::error() const
{
    if (firstErrorNumber == 0)
        return std::nullopt;

    return describe (firstErrorNumber);
}

std::optional<FileError> PartialFile::finish()
{
    if (descriptor < 0)
        return error();

    if (writeBuffer() && fsync (descriptor) != 0)
        fail (errno);

    if (close (descriptor) != 0)
        fail (errno);

    // Marks the file closed, so that neither a second finish() nor the destructor closes a
    // descriptor number that may have been reused.
    descriptor = -1;
    return error();
}

std::optional<FileError> PartialFile::commit()
{
    finish();

    if (firstErrorNumber == 0 && rename (path.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail (errno);

    committed = firstErrorNumber == 0;
    // Disarmed only after the rename, when the temporary name is gone. The slot becomes -1 because
    // another file may take it, and the destructor must not disarm that one.
    InterruptCleanup::disarm (std::exchange (cleanupSlot, -1));
    return error();
}
} // namespace corvane::render
