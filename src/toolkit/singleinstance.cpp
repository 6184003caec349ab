#include "toolkit/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;

namespace toolkit {

namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";

// Between its lock and its socket a starting copy needs a moment; ask again this often.
constexpr std::chrono::milliseconds kRetryInterval{50};

} // namespace

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent)
    : QObject(parent), m_folder(programFolder)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::keyFor(const QString& programFolder)
{
    const QFileInfo info(programFolder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    path = path.toLower();
#endif
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(32));
}

QString SingleInstance::serverNameFor(const QString& programFolder)
{
    return "ordalo-"_L1 + keyFor(programFolder);
}

QString SingleInstance::lockFilePathFor(const QString& programFolder)
{
    return programFolder + "/ordalo.lock"_L1;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (askRunningCopyToShow())
        return Claim::OtherShown;
    if (takeLock()) {
        listen();
        return Claim::Sole;
    }
    // The holder may be starting: it listens right after taking the lock.
    const QDeadlineTimer deadline(m_answerWait);
    while (!deadline.hasExpired()) {
        if (askRunningCopyToShow())
            return Claim::OtherShown;
        QThread::msleep(
            static_cast<unsigned long>(std::min<qint64>(kRetryInterval.count(), deadline.remainingTime())));
    }
    // A copy that holds the lock but does not answer may hang; the seller can still work in
    // this one. The update's swap and the saved cookies take locks of their own.
    return Claim::Unguarded;
}

bool SingleInstance::askRunningCopyToShow()
{
    QLocalSocket socket;
    socket.connectToServer(serverNameFor(m_folder));
    const int wait = static_cast<int>(m_answerWait.count());
    if (!socket.waitForConnected(wait))
        return false;
#ifdef Q_OS_WIN
    // Windows lets a window come to the front only when the one in front allows it.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(wait))
        return false;
    // Only a copy that says it has shown its window stands for this one.
    QByteArray answer;
    const QDeadlineTimer deadline(m_answerWait);
    while (!answer.endsWith('\n') && answer.size() < 64) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += socket.readAll();
    }
    return answer == kShownAnswer;
}

bool SingleInstance::takeLock()
{
    m_lock = std::make_unique<QLockFile>(lockFilePathFor(m_folder));
    // The lock lasts the whole run: only a holder that is gone makes it stale, not its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError)
        return false;
    // A folder the program cannot write in: the user's run-time folder stands for it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return false;
    m_lock = std::make_unique<QLockFile>(runtime + "/ordalo-"_L1 + keyFor(m_folder) + ".lock"_L1);
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only the same user may bring the window to the front.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverNameFor(m_folder);
    // Holding the lock, any socket of that name is a leftover of a copy that died.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name))
        return; // the window cannot be brought forward, but the copy runs alone all the same
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kShowRequest) {
                    emit showRequested();
                    socket->write(kShownAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
}

} // namespace toolkit
