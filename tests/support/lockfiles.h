#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QSysInfo>

// A lock file as QLockFile writes it, left behind by a process that is gone: this machine and
// boot, a process id no system hands out.
inline bool writeStaleLockFile(const QString& path, const QString& appName)
{
    const QByteArray contents = QByteArray::number(0x7FFFFFF0) + '\n' + appName.toUtf8() + '\n' +
                                QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                                '\n' + QSysInfo::bootUniqueId() + '\n';
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
}
