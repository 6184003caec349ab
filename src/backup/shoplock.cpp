#include "backup/shoplock.h"

#include "toolkit/ownerfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace backup {

ShopLock::ShopLock(const QString& nick, const QString& dataFolder)
    : m_path(lockPath(nick, dataFolder)), m_file(std::make_unique<QLockFile>(m_path))
{
    // A run lasts as long as its shops take: only a holder that is gone makes the lock stale,
    // never its age.
    m_file->setStaleLockTime(0);
}

ShopLock::~ShopLock() = default;

QString ShopLock::lockPath(const QString& nick, const QString& dataFolder)
{
    // A nick may hold any character; its hash is a file name on every file system.
    const QByteArray hash = QCryptographicHash::hash(nick.toUtf8(), QCryptographicHash::Sha1).toHex();
    return dataFolder + "/locks/"_L1 + QString::fromLatin1(hash) + ".lock"_L1;
}

bool ShopLock::tryLock()
{
    if (m_file->isLocked())
        return true;
    const QString folder = QFileInfo(m_path).path();
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, toolkit::kOwnerFolder)) {
        qCWarning(lcBackup) << "a shop's lock folder cannot be made";
        return false;
    }
    if (m_file->tryLock(0))
        return true;
    if (m_file->error() == QLockFile::LockFailedError)
        qCInfo(lcBackup) << "a shop's lock is held by another run";
    else
        qCWarning(lcBackup) << "a shop's lock file cannot be written:" << m_file->error();
    return false;
}

bool ShopLock::isLocked() const
{
    return m_file->isLocked();
}

void ShopLock::unlock()
{
    m_file->unlock();
}

} // namespace backup
