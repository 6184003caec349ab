#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

namespace toolkit {

// One running copy of the program per program folder: copies in one folder share its update
// files and settings. The first copy holds a lock file in the folder and listens on a local
// socket named after the folder; a copy started later finds it there and asks it to show its
// window instead of running.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim
    {
        Sole,       // this copy runs; later ones ask it to show
        OtherShown, // a running copy was asked to show itself and said so: this one ends
        Unguarded,  // another copy holds the folder but does not answer: this one runs as well
    };
    Q_ENUM(Claim)

    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a running copy to show, else takes the folder. Waits for the running copy's answer
    // (and, when another copy is only starting, for it to listen), at most a few seconds.
    Q_INVOKABLE Claim claim();

    // How long claim() waits for another copy to listen and to answer; tests shorten it.
    void setAnswerWait(std::chrono::milliseconds wait) { m_answerWait = wait; }

    // The folder's key: a hash of its canonical path, so that every way of naming the folder
    // (links, "..", letter case on Windows) finds the same copy.
    static QString keyFor(const QString& programFolder);
    // The local socket's name, and the lock file in the program folder.
    static QString serverNameFor(const QString& programFolder);
    static QString lockFilePathFor(const QString& programFolder);

signals:
    // A copy started later asked this one to show its window.
    void showRequested();

private:
    bool askRunningCopyToShow();
    bool takeLock();
    void listen();

    QString m_folder;
    std::chrono::milliseconds m_answerWait{5000};
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace toolkit
