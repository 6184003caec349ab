#include "toolkit/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

// Warnings and worse by default; while the log runs, the program's information too.
Q_LOGGING_CATEGORY(lcShell, "ordalo.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDownload, "ordalo.download", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "ordalo.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLogin, "ordalo.login", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDecoration, "ordalo.decoration", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBackup, "ordalo.backup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShops, "ordalo.shops", QtWarningMsg)

namespace toolkit {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

struct LogFile::State
{
    std::mutex mutex;
    QFile file;
    qint64 maxBytes = 0;
    int olderFiles = 0;
    qint64 size = 0;

    QString olderName(int n) const { return file.fileName() + u'.' + QString::number(n); }

    void open()
    {
        QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
        // Created owner-only, so that no other account on the machine reads it even for a moment.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
            return;
        file.setPermissions(kOwnerOnly);
        size = file.size();
    }

    void rotate()
    {
        file.close();
        const QString name = file.fileName();
        QFile::remove(olderFiles > 0 ? olderName(olderFiles) : name);
        for (int n = olderFiles - 1; n >= 1; --n)
            QFile::rename(olderName(n), olderName(n + 1));
        if (olderFiles > 0)
            QFile::rename(name, olderName(1));
        open();
    }
};

LogFile::LogFile(const QString& path, qint64 maxBytes, int olderFiles) : m_state(new State)
{
    m_state->file.setFileName(path);
    m_state->maxBytes = std::max<qint64>(maxBytes, 1);
    m_state->olderFiles = std::max(olderFiles, 0);
    m_state->open();
}

LogFile::~LogFile()
{
    delete m_state;
}

void LogFile::write(const QByteArray& line)
{
    QByteArray data = line.left(m_state->maxBytes - 1) + '\n';
    std::lock_guard lock(m_state->mutex);
    if (m_state->size > 0 && m_state->size + data.size() > m_state->maxBytes)
        m_state->rotate();
    // A file that cannot be opened loses its lines; the program runs on without its log.
    if (!m_state->file.isOpen())
        return;
    const qint64 written = m_state->file.write(data);
    m_state->file.flush(); // what was written is there when the program dies next moment
    if (written > 0)
        m_state->size += written;
}

QString LogFile::path() const
{
    return m_state->file.fileName();
}

namespace {

// Never destroyed: messages may come while static objects of the program are torn down.
struct Logging
{
    std::mutex mutex;
    std::unique_ptr<LogFile> file;
    // Read by whichever thread logs, also while the log stops; it stays valid once set.
    std::atomic<QtMessageHandler> qtOutput = nullptr;
    std::atomic_bool infoInFileOnly = false;
    bool installed = false;
};

Logging& logging()
{
    static auto* l = new Logging;
    return *l;
}

QString& folderOverride()
{
    static QString folder;
    return folder;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "D";
    case QtInfoMsg:
        return "I";
    case QtWarningMsg:
        return "W";
    case QtCriticalMsg:
        return "C";
    case QtFatalMsg:
        return "F";
    }
    return "?";
}

thread_local bool t_inHandler = false;

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Logging& l = logging();
    // A message raised while a line is written (by the file itself) goes to Qt's output only.
    if (!t_inHandler) {
        t_inHandler = true;
        QString text = message;
        text.replace(u'\n', u' ');
        const QByteArray line = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toUtf8() +
                                ' ' + levelName(type) + ' ' +
                                (context.category ? context.category : "default") + ": " + text.toUtf8();
        {
            std::lock_guard lock(l.mutex);
            if (l.file)
                l.file->write(line);
        }
        t_inHandler = false;
    }
    if (type == QtInfoMsg && l.infoInFileOnly.load())
        return;
    if (const QtMessageHandler qtOutput = l.qtOutput.load())
        qtOutput(type, context, message);
}

} // namespace

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Ordalo"_L1;
}

QString logFolder()
{
    return folderOverride().isEmpty() ? userDataFolder() : folderOverride();
}

void setLogFolderForTesting(const QString& folder)
{
    folderOverride() = folder;
}

void startLog(qint64 maxBytes, int olderFiles)
{
    Logging& l = logging();
    auto file = std::make_unique<LogFile>(logFolder() + u'/' + logFileName(), maxBytes, olderFiles);
    {
        std::lock_guard lock(l.mutex);
        l.file = std::move(file);
    }
    // The requests and the like: in the file, not on the console of every test.
    QLoggingCategory::setFilterRules(u"ordalo.*.info=true"_s);
    if (!l.installed) {
        l.installed = true;
        // Qt's own output (the console, the debugger) keeps every message as before.
        l.qtOutput = qInstallMessageHandler(&writeMessage);
    }
}

void keepLogInfoInFile(bool inFileOnly)
{
    logging().infoInFileOnly = inFileOnly;
}

void stopLog()
{
    Logging& l = logging();
    QLoggingCategory::setFilterRules(QString());
    if (l.installed) {
        qInstallMessageHandler(l.qtOutput.load());
        l.installed = false;
    }
    std::lock_guard lock(l.mutex);
    l.file.reset();
}

} // namespace toolkit
