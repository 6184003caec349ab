#include "download/update.h"

#include "download/down.h"
#include "net/http.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

QString updateProgressText(qint64 received, qint64 total)
{
    const QString text = u"正在下载新版本…"_s;
    if (total <= 0 || received < 0)
        return text;
    const qint64 percent = received >= total ? 100 : received * 100 / total;
    return text + u' ' + QString::number(percent) + u'%';
}

namespace {

const char* updateProblemName(UpdateProblem problem)
{
    switch (problem) {
    case UpdateProblem::None:
        return "none";
    case UpdateProblem::NotStarted:
        return "the download could not start";
    case UpdateProblem::Stalled:
        return "the download did not end in time";
    case UpdateProblem::NoStatus:
        return "the download failed";
    case UpdateProblem::TooShort:
        return "the download is too short";
    case UpdateProblem::NotExecutable:
        return "the download is no program";
    case UpdateProblem::NoKey:
        return "no public key";
    case UpdateProblem::BadKey:
        return "the public key is malformed";
    case UpdateProblem::BadSignature:
        return "the release signature does not match";
    case UpdateProblem::ProgramUnknown:
        return "the running program cannot be read";
    case UpdateProblem::WriteNewFile:
        return "the new file could not be written";
    case UpdateProblem::VerifyNewFile:
        return "the new file does not hold the download";
    case UpdateProblem::RemoveOldBackup:
        return "the old backup could not be deleted";
    case UpdateProblem::KeepBackup:
        return "the program could not be kept as the backup";
    case UpdateProblem::ReplaceProgram:
        return "the new file could not take the program's place";
    case UpdateProblem::VerifyProgram:
        return "the program's place does not hold the download";
    case UpdateProblem::NoSignature:
        return "the offer carries no signature";
    case UpdateProblem::BadFileList:
        return "the offer's list of files cannot be installed here";
    case UpdateProblem::FileMismatch:
        return "a downloaded file is not the one its list names";
    default: // its number in the line names it
        break;
    }
    return "other";
}

} // namespace

Updater::Updater(QWidget* window, Down* preview, QLabel* progressLabel, std::function<void()> closeByProgram,
                 QObject* parent)
    : QObject(parent), m_window(window), m_preview(preview), m_progressLabel(progressLabel),
      m_closeByProgram(std::move(closeByProgram)), m_runningVersion(runningVersion())
{
    // The transfer itself gives up after its idle time-out; these catch a read that never
    // reports its end at all. A slow but moving download is left alone.
    m_idleTimer.setSingleShot(true);
    m_totalTimer.setSingleShot(true);
    setTimeouts(2min, 60min);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { fail(UpdateProblem::Stalled); });
    connect(&m_totalTimer, &QTimer::timeout, this, [this] { fail(UpdateProblem::Stalled); });
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(3s);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcDownload) << "the update feed has not answered yet: the window is free, the check goes on";
        releaseHold();
    });
    if (m_preview) {
        connect(m_preview, &Down::updateProgress, this, &Updater::onProgress);
        connect(m_preview, &Down::updateCompleted, this, &Updater::onCompleted);
    }
}

void Updater::setTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds total)
{
    m_idleTimer.setInterval(idle);
    m_totalTimer.setInterval(total);
}

QString Updater::checkingText()
{
    return u"正在检查新版本…"_s;
}

void Updater::setHold(std::function<void(bool)> hold, std::chrono::milliseconds limit)
{
    m_hold = std::move(hold);
    m_holdTimer.setInterval(limit);
}

void Updater::startCheck()
{
    if (m_state != State::Idle)
        return;
    setState(State::Checking);
    // The inputs wait as during a decoration: a newer build would replace the program under
    // whatever they started.
    m_holding = true;
    if (m_hold)
        m_hold(true);
    showProgress(checkingText());
    m_holdTimer.start();
    if (!HttpGetTextInBackground(updateFeedAddress(toolkit::settings().updateFeed()), this,
                                 [this](const QString& text, const HttpOutcome&) { feedArrived(text); }))
        feedArrived(QString());
}

void Updater::feedArrived(const QString& feedText)
{
    if (m_state != State::Checking)
        return;
    const bool newer = newerBuild(m_runningVersion, feedText).has_value();
    // A decoration can run only once the hold is over; a newer build waits for its end, so
    // that no shop is left half decorated by the program's close.
    if (newer && !m_holding && m_busy && m_busy()) {
        qCInfo(lcDownload) << "a newer build is listed; it downloads once the decoration has ended";
        m_deferredFeed = feedText;
        return;
    }
    releaseHold();
    checkFeedText(feedText);
}

void Updater::resumeDeferred()
{
    if (!m_deferredFeed || (m_busy && m_busy()))
        return;
    const QString feedText = *std::exchange(m_deferredFeed, std::nullopt);
    checkFeedText(feedText);
}

void Updater::releaseHold()
{
    m_holdTimer.stop();
    if (!m_holding)
        return;
    m_holding = false;
    if (m_progressLabel && m_progressLabel->text() == checkingText())
        m_progressLabel->clear();
    if (m_hold)
        m_hold(false);
}

void Updater::checkFeedText(const QString& feedText)
{
    const auto entry = newerBuild(m_runningVersion, feedText);
    if (!entry) {
        setState(State::Idle);
        return;
    }
    m_entry = *entry;
    m_downloads.clear();
    m_received = 0;
    // An offer that could never be installed is not downloaded: no key to check it with, no
    // signature, or a list of files that is no release of this program. The window stays
    // usable, and the log says why.
    m_problem = checkOffer(m_entry, toolkit::settings().updatePublicKey, programPath());
    if (m_problem != UpdateProblem::None) {
        qCWarning(lcDownload).noquote()
            << "update offer ignored:" << updateProblemName(m_problem)
            << u'(' + QString::number(int(m_problem)) + u')' << "version" << m_entry.version;
        setState(State::Ignored);
        return;
    }
    // Announced first: disabling the window is its first use, so it loads at this moment.
    setState(State::Downloading);
    if (m_window)
        m_window->setEnabled(false);
    if (!startNextDownload())
        return;
    showProgress(updateProgressText(0, -1));
    m_idleTimer.start();
    m_totalTimer.start();
}

bool Updater::startNextDownload()
{
    const QString url = m_entry.files.isEmpty() ? m_entry.url : m_entry.files[m_downloads.size()].url;
    if (!m_preview || !m_preview->AsyncDown(url, u"Update"_s)) {
        fail(UpdateProblem::NotStarted);
        return false;
    }
    return true;
}

void Updater::onProgress(qint64 received, qint64 total)
{
    if (m_state != State::Downloading)
        return;
    // A release of several files counts its progress over all of them.
    if (!m_entry.files.isEmpty()) {
        qint64 done = 0;
        total = 0;
        for (qsizetype i = 0; i < m_entry.files.size(); ++i)
            (i < m_downloads.size() ? done : total) += m_entry.files[i].size;
        total += done;
        received += done;
    }
    // Only bytes that arrive count as life; a progress report without them does not.
    if (received > m_received) {
        m_received = received;
        m_idleTimer.start();
    }
    showProgress(updateProgressText(received, total));
}

void Updater::onCompleted(const QString& statusText, const QByteArray& bytes)
{
    // A read that already timed out has taken the failure path; its late end changes nothing.
    if (m_state != State::Downloading)
        return;
    if (m_entry.files.isEmpty()) {
        InstallUpdate(statusText, bytes);
        return;
    }
    if (m_downloads.size() >= m_entry.files.size())
        return; // no read of this release is under way
    // Each file is checked as it arrives: one cut short ends the update before the next read.
    const UpdateProblem problem = checkReleaseFile(m_entry.files[m_downloads.size()], statusText, bytes);
    if (problem != UpdateProblem::None) {
        fail(problem);
        return;
    }
    m_downloads.append(bytes);
    if (m_downloads.size() < m_entry.files.size()) {
        if (startNextDownload())
            m_idleTimer.start();
        return;
    }
    m_idleTimer.stop();
    m_totalTimer.stop();
    showProgress(QString());
    finishInstall(installDownloadedRelease(m_entry, m_downloads, toolkit::settings().updatePublicKey,
                                           programPath(), m_ops ? *m_ops : realUpdateFileOps()));
}

void Updater::InstallUpdate(const QString& statusText, const QByteArray& bytes)
{
    m_idleTimer.stop();
    m_totalTimer.stop();
    showProgress(QString());
    finishInstall(installDownloadedBuild(statusText, bytes, m_entry, toolkit::settings().updatePublicKey,
                                         programPath(), m_ops ? *m_ops : realUpdateFileOps()));
}

void Updater::finishInstall(UpdateProblem problem)
{
    m_downloads.clear();
    if (problem != UpdateProblem::None) {
        fail(problem);
        return;
    }
    m_problem = UpdateProblem::None;
    setState(State::Installed);
    toolkit::MessageBox::show(m_window, u"版本升级完成，请重新启动软件！"_s, u"提示"_s,
                              toolkit::MessageBox::Information);
    if (m_closeByProgram)
        m_closeByProgram();
}

void Updater::fail(UpdateProblem problem)
{
    qCWarning(lcDownload).noquote() << "update failed:" << updateProblemName(problem)
                                    << u'(' + QString::number(int(problem)) + u')' << "version"
                                    << m_entry.version;
    m_idleTimer.stop();
    m_totalTimer.stop();
    showProgress(QString());
    m_problem = problem;
    m_downloads.clear();
    setState(State::Failed);
    toolkit::MessageBox::show(m_window, u"软件更新异常，请重试！"_s, u"失败"_s,
                              toolkit::MessageBox::Critical);
    if (m_window)
        m_window->setEnabled(true);
}

void Updater::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void Updater::showProgress(const QString& text)
{
    if (m_progressLabel)
        m_progressLabel->setText(text);
}

namespace {
QString& programFileForTesting()
{
    static QString path;
    return path;
}
} // namespace

void setUpdateProgramFileForTesting(const QString& path)
{
    programFileForTesting() = path;
}

QString Updater::programPath() const
{
    if (!m_programPath.isEmpty())
        return m_programPath;
    if (!programFileForTesting().isEmpty())
        return programFileForTesting();
    return QCoreApplication::applicationFilePath();
}
