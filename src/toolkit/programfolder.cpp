/*
 * Returns the executable's folder, or the folder tests set, with trailing slashes removed except a
 * lone "/".
 */
#include "toolkit/programfolder.h"

#include <QCoreApplication>

namespace toolkit {

namespace {
QString& overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return QCoreApplication::applicationDirPath();
}

void setProgramFolderForTesting(const QString& folder)
{
    QString f = folder;
    // Example: "/tmp/x//" becomes "/tmp/x", while "/" stays as it is because its size is one.
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    overrideFolder() = f;
}

} // namespace toolkit
