/*
 * Runs Ardour's command-line tools as child processes in a scratch home and turns their output
 * into findings. The constructor lays out that home, copies scripts and presets into it and has
 * the plug-in scanned; a failure is left in error, not thrown. Each session script then gets its
 * mode and the same session folder. The tools share one launcher, which limits their time,
 * collects their output and picks out the marked lines that the queries on Findings search. The
 * destructor deletes the whole scratch folder.
 */
#include "ArdourProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace corvane::ardour
{
namespace
{
    constexpr int scriptTimeoutSeconds = 90; // a hang, such as a deadlock in a preset load, fails the run

    const juce::File sourceFolder (CORVANE_ARDOUR_SOURCE_DIR);

    juce::String configuration (const juce::File& vst3Folder)
    {
        juce::XmlElement root ("Ardour");
        auto* config = root.createNewChildElement ("Config");

        const auto option = [config] (const char* name, const juce::String& value)
        {
            auto* element = config->createNewChildElement ("Option");
            element->setAttribute ("name", name);
            element->setAttribute ("value", value);
        };

        option ("hide-dummy-backend", "0"); // the session tool runs on the dummy backend
        option ("plugin-path-vst3", vst3Folder.getFullPathName());
        return root.toString();
    }

    /** The environment of this process with these variables replaced. */
    std::vector<std::string> environmentWith (const juce::StringPairArray& replaced)
    {
        std::vector<std::string> result;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            // Only the first '=' ends the name, as a value may hold more of them. Replaced names
            // are left out here and added below, so that none appears twice with two values.
            const juce::String text (*entry);

            if (! replaced.containsKey (text.upToFirstOccurrenceOf ("=", false, false)))
                result.push_back (text.toStdString());
        }

        for (const auto& key : replaced.getAllKeys())
            result.push_back ((key + "=" + replaced[key]).toStdString());

        return result;
    }
} // namespace

// The rest of the first matching line: for "preset_loading", the line "preset_loading Soft" gives
// "Soft". The added space keeps "preset" from matching it. A line of the words alone gives an
// empty string, just as no match does.
juce::String Findings::value (const juce::String& words) const
{
    for (const auto& line : findings)
        if (line.startsWith (words + " "))
            return line.fromFirstOccurrenceOf (words + " ", false, false);

    return {};
}

juce::StringArray Findings::linesStartingWith (const juce::String& words) const
{
    juce::StringArray lines;

    for (const auto& line : findings)
        if (line == words || line.startsWith (words + " "))
            lines.add (line);

    return lines;
}

bool Findings::finished() const
{
    // A zero exit status is not enough: a script that stops early without an error would have one
    // too, so exactly one "done" line is needed as well.
    return ! timedOut && signal == 0 && exitStatus == 0 && linesStartingWith ("done").size() == 1;
}

juce::String Findings::failure (const juce::String& mode) const
{
    juce::String why;

    // More loads begun than completed means that the time ran out inside a preset load.
    if (timedOut && linesStartingWith ("preset_loading").size() > linesStartingWith ("preset_loaded").size())
        why << "loading the preset " << value ("preset_loading") << " hung Ardour (no end within " << timeoutSeconds << " s)";
    else if (timedOut)
        why << "Ardour did not end within " << timeoutSeconds << " s";
    else if (signal != 0)
        why << "Ardour died of signal " << signal;
    else
        why << "Ardour exited with status " << exitStatus;

    why << " in the session script's " << mode << " step";

    for (const auto& line : linesStartingWith ("error"))
        why << "\n" << line;

    // Keeps the last 30 lines: of 100, those from index 70 on. A shorter output gives a negative
    // start, which jmax turns into 0.
    return why << "\nlast output:\n" << juce::StringArray::fromLines (output).joinIntoString ("\n", juce::jmax (0, juce::StringArray::fromLines (output).size() - 30));
}

ArdourProcess::ArdourProcess (const juce::String& formatToTest)
    : format (formatToTest)
{
    // A name not yet in use, so that the destructor's recursive delete cannot hit a folder that
    // was there before.
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvane-ardour-" + format, "");
    home = scratch.getChildFile ("home");
    sessionFolder = scratch.getChildFile ("session");

    const auto configFolder = home.getChildFile (".config").getChildFile ("ardour" CORVANE_ARDOUR_MAJOR);
    const auto scriptFolder = configFolder.getChildFile ("scripts");
    const auto presetFolder = home.getChildFile (".vst3/presets/Quillmar Plugins/Corvane");
    const juce::File vst3Bundle (CORVANE_VST3_BUNDLE);

    if (! scriptFolder.createDirectory() || ! presetFolder.createDirectory() || ! home.getChildFile (".cache").createDirectory())
    {
        error = "cannot make a scratch home in " + scratch.getFullPathName();
        return;
    }

    // The search path names the folder that holds the bundle, not the bundle itself.
    configFolder.getChildFile ("config").replaceWithText (configuration (vst3Bundle.getParentDirectory()));

    for (const auto& script : sourceFolder.getChildFile ("scripts").findChildFiles (juce::File::findFiles, false, "*.lua"))
        script.copyFileTo (scriptFolder.getChildFile (script.getFileName()));

    for (const auto& preset : juce::File (CORVANE_VST3_PRESETS).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        preset.copyFileTo (presetFolder.getChildFile (preset.getFileName()));

    // Ardour loads a VST3 only once its scanner has described it in the plug-in cache.
    const juce::File scanner (CORVANE_ARDOUR_VST3_SCANNER);
    juce::StringPairArray libraryPath;
    libraryPath.set ("LD_LIBRARY_PATH", scanner.getParentDirectory().getFullPathName());
    // Goes through the same launcher, and so the same scratch home, as the session scripts; that
    // is how they find the cache the scanner writes. The folders must therefore exist by now.
    const auto scan = run ({ scanner.getFullPathName(), "-q", vst3Bundle.getFullPathName() }, libraryPath, 120);

    if (scan.timedOut || scan.signal != 0 || scan.exitStatus != 0)
        error = "Ardour's VST3 scanner failed on " + vst3Bundle.getFullPathName() + ":\n" + scan.output;
}

ArdourProcess::~ArdourProcess()
{
    scratch.deleteRecursively();
}

Findings ArdourProcess::runSessionScript (const juce::String& mode) const
{
    return run ({ CORVANE_ARDOUR_LUA, sourceFolder.getChildFile ("corvane_session.lua").getFullPathName(), mode, format, sessionFolder.getFullPathName() },
                {}, scriptTimeoutSeconds);
}

Findings ArdourProcess::run (const juce::StringArray& command, const juce::StringPairArray& extraEnvironment, int timeoutSeconds) const
{
    juce::StringPairArray variables (extraEnvironment);
    // Set after the caller's variables are copied, so that on a clash the scratch folders win and
    // the user's own Ardour settings stay out of it.
    variables.set ("HOME", home.getFullPathName());
    variables.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    variables.set ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName());
    variables.set ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());
    variables.set ("LV2_PATH", juce::File (CORVANE_LV2_BUNDLE).getParentDirectory().getFullPathName());

    const auto environment = environmentWith (variables);
    // The pointers lead into the strings of environment, which must stay unchanged until execve.
    // All of this is built before the fork, because a child forked from a process with several
    // threads may find the heap locked.
    std::vector<const char*> environmentPointers;
    for (const auto& entry : environment)
        environmentPointers.push_back (entry.c_str());
    environmentPointers.push_back (nullptr);

    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());
    // Filled only once arguments is complete: a growing vector moves its strings and would leave
    // earlier pointers dangling. As with the environment, execve needs a null at the end.
    std::vector<char*> argumentPointers;
    for (auto& argument : arguments)
        argumentPointers.push_back (argument.data());
    argumentPointers.push_back (nullptr);

    const auto outputFile = scratch.getNonexistentChildFile ("output", ".txt");
    Findings result;
    result.timeoutSeconds = timeoutSeconds;

    const auto child = fork();

    if (child == 0)
    {
        setpgid (0, 0); // its own process group, so that a hang ends with all that it started
        const auto out = open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one file and one write position, so their lines keep their order.
        // Unlike a pipe, a file cannot fill up and block the child while the parent only waits.
        dup2 (out, STDOUT_FILENO);
        dup2 (out, STDERR_FILENO);
        // A tool that reads its input gets the end of file at once instead of waiting for a
        // terminal.
        const auto in = open ("/dev/null", O_RDONLY);
        dup2 (in, STDIN_FILENO);
        execve (argumentPointers[0], argumentPointers.data(), const_cast<char* const*> (environmentPointers.data()));
        // Reached only when execve fails. _exit skips the exit handlers and buffered output
        // inherited from the parent, and 127 then shows as the exit status.
        _exit (127);
    }

    if (child < 0)
    {
        result.output = "cannot start " + command[0];
        return result;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);

    // With WNOHANG the call gives 0 while the child still runs, so the loop checks the deadline
    // about every 20 ms.
    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.timedOut = true;
            // The negative number addresses the child's whole process group. The wait after it
            // collects the killed child, which would otherwise remain as a zombie.
            kill (-child, SIGKILL);
            waitpid (child, &status, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    if (! result.timedOut)
    {
        // A crash by segmentation fault gives exit status -1 and signal 11, a normal end its
        // status and signal 0. After a timeout neither is taken, as the signal would be the one
        // sent above.
        result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    }

    result.output = outputFile.loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.startsWith ("CORVANE "))
            result.findings.add (line.substring (8));

    return result;
}
} // namespace corvane::ardour
