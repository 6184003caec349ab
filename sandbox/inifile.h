#pragma once

#include "toolkit/settings.h"

#include <QByteArray>
#include <QString>

// The ordalo.ini that points the program at a sandbox run.
namespace sandbox {

QByteArray iniText(const toolkit::Settings& settings);
// Owner-only, since it holds the open-API secret.
bool writeIniFile(const QString& path, const QByteArray& text, QString* error);

} // namespace sandbox
