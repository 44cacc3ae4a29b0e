#pragma once

#include "AudioFiles.h"

namespace corvane::render
{
/** A file being written beside its target, named ".NAME.corvane-partial-XXXXXX" (see
    namePrefixFor) so that one left by a crash is recognisable. It replaces the target only on commit(); destroyed before that, or
    interrupted by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, it removes itself. Writes are buffered; the first
    failure is kept and named (a full disk as such). */
class PartialFile final : public juce::OutputStream
{
public:
    static std::variant<std::unique_ptr<PartialFile>, FileError> createBeside (const juce::File& target);

    /** ".NAME.corvane-partial-", which six random characters complete: NAME is the target's name,
        shortened where the whole would be longer than a file name may be. */
    static juce::String namePrefixFor (const juce::File& target);

    static constexpr size_t suffixLength = 6;

    /** The partial files of the target that lie beside it: left by a render that was killed, as
        SIGKILL does, or being written by one that runs. */
    static juce::Array<juce::File> findBeside (const juce::File& target);

    ~PartialFile() override;

    const juce::File& getTarget() const { return target; }

    /** The error of the first write that failed, if one did. */
    std::optional<FileError> error() const;

    /** The partial file's own path. */
    const juce::File& getPath() const { return path; }

    /** Writes what is buffered, syncs it to the disk and closes it, still under its partial name. */
    std::optional<FileError> finish();

    /** Finishes it, if that is not done, and renames it over the target. */
    std::optional<FileError> commit();

    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;
    void flush() override { writeBuffer(); }

private:
    PartialFile (int descriptor, const juce::File& target, const juce::File& path);

    bool writeBuffer();
    bool fail (int errorNumber);
    FileError describe (int errorNumber) const;

    int descriptor;
    juce::File target, path;
    juce::HeapBlock<char> buffer;
    size_t bufferedBytes = 0;
    juce::int64 position = 0;
    int firstErrorNumber = 0;
    int cleanupSlot = -1;
    bool committed = false;
};
} // namespace corvane::render
