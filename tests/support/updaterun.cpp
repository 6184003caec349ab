#include "support/updaterun.h"

#include "support/files.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace testsupport {

std::optional<UpdateDecision> awaitDecision(const Updater& updater, const QWidget& window, int timeoutMs)
{
    std::optional<UpdateDecision> seen;
    const auto look = [&] { seen = UpdateDecision{updater.state(), window.isEnabled()}; };
    // A read that could not start has been decided on before its starter returned.
    if (updater.state() != Updater::State::Checking) {
        look();
        return seen;
    }
    // Queued, the look comes once the call that decided has returned (the window disabled for
    // a download) and before the events of the reads it started.
    QObject context;
    QObject::connect(
        &updater, &Updater::stateChanged, &context,
        [&](Updater::State state) {
            if (!seen && state != Updater::State::Checking)
                look();
        },
        Qt::QueuedConnection);
    if (!QTest::qWaitFor([&] { return seen.has_value(); }, timeoutMs))
        return std::nullopt;
    return seen;
}

Installation::Installation(const QByteArray& build)
    : program(dir.filePath(u"ordalo"_s)), m_folder(dir.path()), m_programFile(program)
{
    writeFile(program, build, kProgramPermissions);
}

bool UpdateRun::start(const QString& programFile, const sandbox::Options& options)
{
    if (!SandboxRun::start(options))
        return false;
    runningBuild = readFile(programFile);
    newerBuild = runningBuild + QByteArray("\nnewer build\n");
    if (newerBuild.size() > net::limits().maxBodyBytes) {
        net::Limits limits = net::limits();
        limits.maxBodyBytes = newerBuild.size() + 1024 * 1024;
        m_limits.emplace(limits);
    }
    return true;
}

} // namespace testsupport
