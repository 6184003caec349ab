#include "toolkit/ownerfile.h"

#include <QFile>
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
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail();
    QFile::setPermissions(path, kOwnerFile);
    return true;
}

} // namespace toolkit
