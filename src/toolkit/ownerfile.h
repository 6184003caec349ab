#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// The user's own files (backups, the shop list, reports): readable and writable by the owner
// alone, written whole or not at all.
namespace toolkit {

inline constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

// Writes `bytes` under a temporary name, owner-only before the first byte, and then puts it
// in place of `path`; on failure `path` is as it was and `error` says why.
bool writeOwnerFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace toolkit
