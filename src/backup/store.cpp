#include "backup/store.h"

#include "net/textutil.h"
#include "toolkit/log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

namespace {

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool makeOwnerFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, kOwnerFolder);
}

// Oldest first: the names start with the time, in a fixed width.
QStringList backupFiles(const QString& shopFolder)
{
    return QDir(shopFolder).entryList({u"*.json"_s}, QDir::Files, QDir::Name);
}

} // namespace

Store::Store(QString folder) : m_folder(std::move(folder)) {}

QString Store::defaultFolder()
{
    return toolkit::userDataFolder() + "/backups"_L1;
}

QString Store::shopFolder(const QString& nick) const
{
    // Only the unreserved characters and '%' are left, whatever the nick holds.
    return m_folder + u'/' + encodeUnreserved(nick);
}

QList<Store::Entry> Store::list(const QString& nick) const
{
    const QString dir = shopFolder(nick);
    QList<Entry> out;
    const QStringList names = backupFiles(dir);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        Entry e;
        e.path = dir + u'/' + *it;
        QFile file(e.path);
        if (!file.open(QIODevice::ReadOnly)) {
            e.problem = u"无法读取文件"_s;
        } else {
            // A read makes room for all it is asked for, so it is asked for the file's size, not
            // the cap; what it gives is held to the cap too, for a file that grows meanwhile.
            const qint64 size = file.size();
            const QByteArray bytes = size > kMaxFileBytes ? QByteArray() : file.read(size + 1);
            if (size > kMaxFileBytes || bytes.size() > kMaxFileBytes)
                e.problem = u"文件过大"_s;
            else
                e.backup = fromFileBytes(bytes, &e.problem);
        }
        out.append(e);
    }
    return out;
}

QString Store::write(const Backup& b, QString* error) const
{
    const auto fail = [error](const QString& why) {
        qCWarning(lcBackup).noquote() << "backup not written:" << why;
        if (error)
            *error = why;
        return QString();
    };
    // A file the list could never read would only say "备份了" and then "无法读取": what is
    // written must read back whole.
    const QByteArray bytes = toFileBytes(b);
    QString unreadable;
    if (!fromFileBytes(bytes, &unreadable))
        return fail(u"it would not read back: "_s + unreadable);
    if (bytes.size() > kMaxFileBytes)
        return fail(u"it would not read back: larger than the list reads"_s);
    const QString dir = shopFolder(b.nick);
    if (!makeOwnerFolder(m_folder) || !makeOwnerFolder(dir))
        return fail(u"cannot create the backup folder"_s);
    const QString stem = b.takenAt.toUTC().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    QString path;
    for (int n = 0; n < 100; ++n) {
        const QString candidate = dir + u'/' + stem + u"-%1.json"_s.arg(n, 2, 10, QChar(u'0'));
        if (!QFile::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return fail(u"no free file name"_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.setPermissions(kOwnerFile);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    QFile::setPermissions(path, kOwnerFile);
    prune(dir);
    return path;
}

void Store::prune(const QString& shopFolder) const
{
    const QStringList names = backupFiles(shopFolder);
    // The first file stays for good: the shop as it was before this program first wrote to it.
    for (qsizetype i = 1; i < names.size() - kKeep; ++i)
        QFile::remove(shopFolder + u'/' + names.at(i));
}

} // namespace backup
