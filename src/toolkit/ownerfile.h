#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

// The user's own files (backups, the shop list, reports): readable and writable by the owner
// alone, written whole or not at all.
namespace toolkit {

inline constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

// Writes `bytes` under a temporary name, owner-only before the first byte, and then puts it
// in place of `path`; on failure `path` is as it was and `error` says why.
bool writeOwnerFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The top object of one of our versioned JSON files ({"format": `format`, "version": `version`,
// ...}); an empty object with `why` set when the file does not open, is over `maxBytes`, is not
// JSON, or names another format or version.
QJsonObject readVersionedJson(const QString& path, QLatin1StringView format, int version, qint64 maxBytes,
                              QString* why);
// A file that does not read is moved beside itself under a name no earlier one has, so that the
// next save cannot put an empty list in its place; the new path (empty, and logged by the caller,
// when it could not be moved).
QString keepAside(const QString& path);

} // namespace toolkit
