/*
 * Builds the settings text by putting two comment lines before toolkit::iniText's output. It
 * writes that text through QSaveFile, so the target file is replaced only when the write
 * completes.
 */
#include "sandbox/inifile.h"

#include <QSaveFile>

namespace sandbox {

QByteArray iniText(const toolkit::Settings& settings)
{
    return "; Written by ordalo-sandbox: points the program at the sandbox on this machine.\n"
           "; The secret is made for this sandbox run only.\n\n" +
           toolkit::iniText(settings);
}

bool writeIniFile(const QString& path, const QByteArray& text, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // It holds the open-API secret: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    // commit() moves the finished temporary file over path. On failure the old file is left in
    // place and error receives the reason.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace sandbox
