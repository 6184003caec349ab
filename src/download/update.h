#pragma once

#include "download/updatefeed.h"
#include "download/updateswap.h"
#include "download/updateverify.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class Down;
class QLabel;
class QWidget;

// The self-update of the main window. At start startCheck reads the feed in the background;
// when it lists a newer build the window is disabled and the build downloads in the preview
// control under "Update", while the progress label says so. An offer that could never be
// installed (no key, no signature, a list of files that is not this program's) is ignored
// before anything is downloaded and the reason logged. A release that lists its files
// downloads them one after another, each checked as it arrives. Its completion runs
// InstallUpdate: a verified build (or every file of the release) is swapped in, the user is
// told to restart and the window closes as the program's own close; anything else says the
// update failed and enables the window again. A read that cannot start or does not end in
// time fails the same way, so the window is never left disabled.
class Updater : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        Checking,
        Downloading,
        Installed,
        Failed,
        Ignored // a newer build is offered that could never be installed: nothing is downloaded
    };
    Q_ENUM(State)

    Updater(QWidget* window, Down* preview, QLabel* progressLabel, std::function<void()> closeByProgram,
            QObject* parent = nullptr);

    // The check of the start: returns at once and reads the feed (at the scheme and host of
    // the settings) in the background. Until the feed has answered, or the hold's limit has
    // passed, the inputs are held and the progress label says that the program checks for an
    // update; after that they come free and the check goes on. A newer build then downloads,
    // but never while `busy` says a decoration runs: it waits for resumeDeferred().
    void startCheck();
    // Told true to hold the inputs that start work, and false to give them back.
    void setHold(std::function<void(bool)> hold, std::chrono::milliseconds limit);
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    // The work that held back a newer build has ended: its download starts now.
    void resumeDeferred();
    bool holding() const { return m_holding; }
    bool offerDeferred() const { return m_deferredFeed.has_value(); }
    static QString checkingText();
    // The decision on an already fetched feed.
    void checkFeedText(const QString& feedText);
    // The completion of the "Update" read.
    void InstallUpdate(const QString& statusText, const QByteArray& bytes);

    State state() const { return m_state; }
    UpdateProblem lastProblem() const { return m_problem; }
    const UpdateEntry& entry() const { return m_entry; }

    // A download that shows no progress for `idle`, or has not ended after `total`, has failed.
    void setTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds total);
    // Tests and tools: the file that is replaced (default: the running executable), the file
    // operations, the running version ("1.0.0"), the entry an install is checked against.
    void setProgramFilePath(const QString& path) { m_programPath = path; }
    void setFileOps(UpdateFileOps* ops) { m_ops = ops; }
    void setRunningVersion(const QString& version) { m_runningVersion = version; }
    void setEntry(const UpdateEntry& entry) { m_entry = entry; }

signals:
    // Downloading is announced before the window is disabled, so that the window can load
    // first, as its first use requires.
    void stateChanged(Updater::State state);

private:
    void feedArrived(const QString& feedText);
    void releaseHold();
    void onProgress(qint64 received, qint64 total);
    void onCompleted(const QString& statusText, const QByteArray& bytes);
    bool startNextDownload();
    void finishInstall(UpdateProblem problem);
    void fail(UpdateProblem problem);
    void setState(State state);
    void showProgress(const QString& text);
    QString programPath() const;

    QPointer<QWidget> m_window;
    QPointer<Down> m_preview;
    QPointer<QLabel> m_progressLabel;
    std::function<void()> m_closeByProgram;

    State m_state = State::Idle;
    UpdateProblem m_problem = UpdateProblem::None;
    UpdateEntry m_entry;
    QList<QByteArray> m_downloads; // the files of a release that have arrived, in its order
    QString m_runningVersion;
    QString m_programPath;
    UpdateFileOps* m_ops = nullptr;
    qint64 m_received = 0;
    QTimer m_idleTimer;
    QTimer m_totalTimer;
    std::function<void(bool)> m_hold;
    std::function<bool()> m_busy;
    bool m_holding = false;
    QTimer m_holdTimer;
    std::optional<QString> m_deferredFeed;
};

// Tests of the whole program: the file an update replaces when an Updater is not told
// otherwise, so that no test replaces its own executable. Empty: the running executable.
void setUpdateProgramFileForTesting(const QString& path);

// The progress label's text while a new build downloads; the percentage when the size is known.
QString updateProgressText(qint64 received, qint64 total);
