#pragma once

#include <juce_core/juce_core.h>

namespace corvane::ardour
{
/** What one run of the session script reported: its "CORVANE ..." lines, how it ended, and all
    that it printed. */
struct Findings
{
    /** The rest of the first finding that starts with these words, or an empty string. */
    juce::String value (const juce::String& words) const;

    juce::StringArray linesStartingWith (const juce::String& words) const;

    /** The script got through its mode and Ardour exited normally in time. */
    bool finished() const;

    /** Why the run did not finish, for a test's message. */
    juce::String failure (const juce::String& mode) const;

    juce::StringArray findings;
    juce::String output;
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    int timeoutSeconds = 0;
};

/** Debian's Ardour as a user would have it, with a scratch home of its own: its configuration
    points it at the build's bundles (VST3 through its search path, LV2 through LV2_PATH), holds
    the test's generator scripts and has the VST3 factory presets where Ardour looks for them, and
    its plug-in cache knows the build's VST3. Nothing of the user's configuration is read. */
class ArdourProcess
{
public:
    explicit ArdourProcess (const juce::String& format);
    ~ArdourProcess();

    bool isReady() const { return error.isEmpty(); }
    juce::String setupError() const { return error; }

    /** Runs the session script in a new Ardour process on this instance's session. */
    Findings runSessionScript (const juce::String& mode) const;

private:
    Findings run (const juce::StringArray& command, const juce::StringPairArray& extraEnvironment, int timeoutSeconds) const;

    juce::String format, error;
    juce::File scratch, home, sessionFolder;
};
} // namespace corvane::ardour
