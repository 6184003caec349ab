#include "backup/store.h"

#include "net/textutil.h"
#include "toolkit/log.h"
#include "toolkit/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

namespace {

using toolkit::kOwnerFolder;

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

QDateTime Store::newestTakenAt(const QString& nick) const
{
    const QStringList names = backupFiles(shopFolder(nick));
    if (names.isEmpty())
        return {};
    QDateTime at = QDateTime::fromString(names.last().left(19), u"yyyyMMdd-HHmmss-zzz"_s);
    at.setTimeZone(QTimeZone::utc());
    return at;
}

QString Store::defaultFolder()
{
    return toolkit::userDataFolder() + "/backups"_L1;
}

QString Store::folderName(const QString& nick)
{
    // Only the unreserved characters and '%' are left, whatever the nick holds; an upper-case
    // letter is written as its code too, so that two nicks apart only in letter case never
    // share a folder where the file system ignores case ("Abc", "abc"); and the names that
    // mean this folder or its parent stay names of their own.
    QString name =
        QString::fromLatin1(QUrl::toPercentEncoding(nick, QByteArray(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    if (name.isEmpty())
        return u"%"_s;
    if (name == "."_L1 || name == ".."_L1)
        return name.replace(u'.', "%2E"_L1);
    return name;
}

QString Store::shopFolder(const QString& nick) const
{
    return m_folder + u'/' + folderName(nick);
}

QList<Store::Entry> Store::list(const QString& nick) const
{
    const QString dir = shopFolder(nick);
    // Backups written before the folder names told letter case apart stay where they are; of
    // those, only this nick's own are listed (the folder may be another nick's too).
    const QString oldName = encodeUnreserved(nick);
    const QString legacy = m_folder + u'/' + oldName;
    QStringList paths;
    for (const QString& name : backupFiles(dir))
        paths << dir + u'/' + name;
    // Only a name of its own counts: "", "." and ".." never were a shop's folder, and where the
    // file system ignores case the old name may be the new folder itself.
    const bool legacyToo = oldName != folderName(nick) && oldName != "."_L1 && oldName != ".."_L1 &&
                           QFileInfo(legacy).isDir() &&
                           QFileInfo(legacy).canonicalFilePath() != QFileInfo(dir).canonicalFilePath();
    if (legacyToo)
        for (const QString& name : backupFiles(legacy))
            paths << legacy + u'/' + name;
    // Newest first: the names start with the time.
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.section(u'/', -1) > b.section(u'/', -1); });
    QList<Entry> out;
    for (const QString& path : std::as_const(paths)) {
        Entry e;
        e.path = path;
        e.backup = read(path, &e.problem);
        e.unfinished = QFile::exists(unfinishedMarkerOf(e.path));
        // Another nick's file (a folder shared on a file system that ignores case) is not listed.
        if ((e.backup && e.backup->nick != nick) || (!e.backup && !path.startsWith(dir + u'/')))
            continue;
        out.append(e);
    }
    return out;
}

std::optional<Backup> Store::read(const QString& path, QString* problem)
{
    const auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(u"无法读取文件"_s);
    // A read makes room for all it is asked for, so it is asked for the file's size, not the
    // cap; what it gives is held to the cap too, for a file that grows meanwhile.
    const qint64 size = file.size();
    const QByteArray bytes = size > kMaxFileBytes ? QByteArray() : file.read(size + 1);
    if (size > kMaxFileBytes || bytes.size() > kMaxFileBytes)
        return fail(u"文件过大"_s);
    return fromFileBytes(bytes, problem);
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
    if (QString why; !toolkit::writeOwnerFile(path, bytes, &why))
        return fail(why);
    prune(dir);
    return path;
}

QString Store::unfinishedMarkerOf(const QString& path)
{
    return (path.endsWith(".json"_L1) ? path.chopped(5) : path) + ".unfinished"_L1;
}

bool Store::markUnfinished(const QString& path) const
{
    const QString marker = unfinishedMarkerOf(path);
    if (QFile::exists(marker))
        return true;
    if (!QFile::exists(path)) {
        qCWarning(lcBackup) << "unfinished run not noted: its backup is gone";
        return false;
    }
    QString why;
    if (!toolkit::writeOwnerFile(marker, "the run after this backup did not publish\n", &why)) {
        qCWarning(lcBackup).noquote() << "unfinished run not noted:" << why;
        return false;
    }
    return true;
}

void Store::prune(const QString& shopFolder) const
{
    const QStringList names = backupFiles(shopFolder);
    // The first file stays for good: the shop as it was before this program first wrote to it.
    for (qsizetype i = 1; i < names.size() - kKeep; ++i) {
        QFile::remove(shopFolder + u'/' + names.at(i));
        QFile::remove(unfinishedMarkerOf(shopFolder + u'/' + names.at(i)));
    }
    // A note whose backup is gone (removed by hand) says nothing any more.
    for (const QString& marker : QDir(shopFolder).entryList({u"*.unfinished"_s}, QDir::Files))
        if (!QFile::exists(shopFolder + u'/' + marker.chopped(11) + ".json"_L1))
            QFile::remove(shopFolder + u'/' + marker);
}

} // namespace backup
