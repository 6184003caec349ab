#pragma once

// The self-update as tests run it: the check of the start on a window that holds what the
// updater needs, a program folder whose program an update replaces instead of the running
// executable, and the sandbox's feed offering a newer build of a real program.
#include "download/down.h"
#include "download/update.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"

#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <optional>

namespace testsupport {

// The file an update replaces, for the scope (see support/overrides.h).
using ScopedUpdateProgramFile = ScopedSeam<QString, &setUpdateProgramFileForTesting>;

// Long enough for a feed, a download and a swap of a real program in a suite under load.
inline constexpr int kUpdateWait = 60000;

// How the check left the window when it had decided on the feed, before any later event ran:
// a quick peer can carry the download to its end before a test looks.
struct UpdateDecision
{
    Updater::State state = Updater::State::Checking;
    bool windowEnabled = true;
};

// Waits until the check under way on `updater` has decided on its feed and says how `window`
// was then; nothing when it has not decided within `timeoutMs`.
std::optional<UpdateDecision> awaitDecision(const Updater& updater, const QWidget& window,
                                            int timeoutMs = kUpdateWait);

// The main window as the updater needs it: the preview control that downloads, the progress
// label, and a count of the program's requests to close.
struct UpdateWindow
{
    QWidget window;
    Down* preview = new Down(&window);
    QLabel* progress = new QLabel(&window);
    int closes = 0;
    Updater updater{&window, preview, progress, [this] { ++closes; }};

    // The check of the start, waited for until it has decided on the feed.
    std::optional<UpdateDecision> check(int timeoutMs = kUpdateWait)
    {
        updater.startCheck();
        return awaitDecision(updater, window, timeoutMs);
    }
};

// A temporary program folder, in force for the scope, holding `build` as the program that an
// update replaces instead of the running executable.
class Installation : Scope
{
public:
    explicit Installation(const QByteArray& build);

    QTemporaryDir dir;
    const QString program;

private:
    ScopedProgramFolder m_folder;
    ScopedUpdateProgramFile m_programFile;
};

// The sandbox (see SandboxRun) whose feed offers newer builds of a real program: runningBuild
// holds its file, newerBuild the same executable with bytes behind it, so that it still runs.
class UpdateRun : public SandboxRun
{
public:
    // False with sb.errorText() when the sandbox cannot start. A program larger than a release
    // may be (a build with the sanitizers) raises the answer cap for the run, so that its
    // newer build can be downloaded.
    bool start(const QString& programFile, const sandbox::Options& options = sandbox::Options::anyPorts());

    QByteArray runningBuild;
    QByteArray newerBuild;

private:
    std::optional<ScopedNetLimits> m_limits;
};

} // namespace testsupport
