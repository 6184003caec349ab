/*
 * Writes the user's files whole with owner-only permissions, reads versioned JSON files after
 * checking size, syntax, format and version, and moves a file that does not read aside under an
 * unused stamped name. Each failure gives its reason through the out-parameter or through an empty
 * result.
 */
#include "toolkit/ownerfile.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace toolkit {

bool writeOwnerFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    // The new file exists under its temporary name meanwhile: no one else may read it there.
    file.setPermissions(kOwnerFile);
    // A short write or a failed commit leaves the target as it was, since QSaveFile replaces it
    // only on commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail();
    QFile::setPermissions(path, kOwnerFile);
    return true;
}

QJsonObject readVersionedJson(const QString& path, QLatin1StringView format, int version, qint64 maxBytes,
                              QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return {};
    }
    // The size is checked before anything is read, so an oversized file is never loaded.
    if (file.size() > maxBytes) {
        *why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return {};
    }
    QJsonParseError error;
    // A top level that is not an object gives an empty object without a parse error, so it then
    // fails the format check.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        *why = error.errorString();
    else if (root.value(QLatin1StringView("format")).toString() != format)
        *why = QStringLiteral("not a file of %1").arg(format);
    else if (const int read = root.value(QLatin1StringView("version")).toInt(); read != version)
        *why = QStringLiteral("version %1, not %2").arg(read).arg(version);
    else
        return root;
    return {};
}

QString keepAside(const QString& path)
{
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem;
    // If the stamped name is taken, the suffixes -2, -3 and so on are tried until one is free.
    for (int n = 2; QFile::exists(name); ++n)
        name = stem + u'-' + QString::number(n);
    return QFile::rename(path, name) ? name : QString();
}

} // namespace toolkit
