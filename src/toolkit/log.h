#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// The program's log: every Qt message, by subsystem category, into a file of the user's data
// folder that a seller can send when asking for help. It holds addresses without their query,
// statuses and causes of failures; never a cookie, token, password, secret or form body.
// The net subsystem has its own category, "ordalo.net", beside the transfer.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcDownload)
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)
Q_DECLARE_LOGGING_CATEGORY(lcDecoration)
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
Q_DECLARE_LOGGING_CATEGORY(lcShops)

namespace toolkit {

inline constexpr qint64 kLogMaxBytes = 1024 * 1024;
inline constexpr int kLogOlderFiles = 3;

// A file that never grows past maxBytes: the line that would pass the bound first moves
// "name" to "name.1", "name.1" to "name.2" and so on, dropping the oldest beyond olderFiles.
// Every file is readable and writable by its owner only. Lines may come from any thread.
class LogFile
{
public:
    LogFile(const QString& path, qint64 maxBytes = kLogMaxBytes, int olderFiles = kLogOlderFiles);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void write(const QByteArray& line); // one line; the newline is added
    QString path() const;

private:
    struct State;
    State* m_state;
};

// The user's data folder of the program, which also holds the login's browser profile:
// ".../Ordalo" under the platform's data location (on Windows %LOCALAPPDATA%\Ordalo).
QString userDataFolder();
// Where the log is written: userDataFolder(), or the folder tests set (empty: back to it).
QString logFolder();
void setLogFolderForTesting(const QString& folder);
inline QString logFileName()
{
    return QStringLiteral("ordalo.log");
}

// From now on every message goes, one line each, to logFolder()/ordalo.log (and still to
// Qt's output). A second call starts over in the folder then in force.
void startLog(qint64 maxBytes = kLogMaxBytes, int olderFiles = kLogOlderFiles);
// Info lines go to the file alone, not to Qt's output as well; warnings still go to both. For
// the command line, whose standard error is its progress.
void keepLogInfoInFile(bool inFileOnly);
// Messages go to Qt's output alone again.
void stopLog();

} // namespace toolkit
