#include "shell/startup.h"

#include "skin/skinh.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSaveFile>

using namespace Qt::StringLiterals;

static void initEmbeddedResources()
{
    // Outside any namespace, as Q_INIT_RESOURCE requires.
    Q_INIT_RESOURCE(ordalo_embedded);
}

namespace shell {

namespace {

const QString kEngineResource = u":/DLL/114"_s;
const QString kSkinResource = u":/SKIN/101"_s;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Writes a resource, whole, into a new file. The bytes go to a temporary file beside the
// target first, so a full disk leaves no half-written engine that would then never be
// replaced.
QString writeResource(const QString& resource, const QString& target)
{
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly))
        return u"无法读取程序资源 %1：%2"_s.arg(resource, source.errorString());
    const QByteArray bytes = source.readAll();

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return u"无法创建文件 %1：%2"_s.arg(native(target), file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return u"无法写入文件 %1：%2"_s.arg(native(target), file.errorString());
    return {};
}

} // namespace

QString skinEngineFileName()
{
#ifdef Q_OS_WIN
    return u"SkinH.dll"_s;
#else
    return u"SkinH.so"_s;
#endif
}

QStringList listPlainFiles(const QString& folder)
{
    // Without QDir::Hidden and QDir::System the listing leaves out hidden files and, on Unix,
    // devices, pipes, sockets and broken links.
    return QDir(folder).entryList(QDir::Files, QDir::Unsorted);
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

QString unpackSkinFiles(const QString& programFolder)
{
    const QString engine = programFolder + u'/' + skinEngineFileName();
    if (!isPlainFile(engine)) {
        if (QString failure = writeResource(kEngineResource, engine); !failure.isEmpty())
            return failure;
    }

    const QString skinFolder = programFolder + "/Skin"_L1;
    if (!QFileInfo::exists(skinFolder) && !QDir().mkdir(skinFolder))
        return u"无法创建文件夹 %1"_s.arg(native(skinFolder));

    // A file named "Skin" lists as empty too; writing into it then fails and is reported.
    if (listPlainFiles(skinFolder).isEmpty())
        return writeResource(kSkinResource, skinFolder + "/enjoy.she"_L1);
    return {};
}

QString skinFileToAttach(const QString& programFolder)
{
    const QString skinFolder = programFolder + "/Skin/"_L1;
    const QStringList files = listPlainFiles(skinFolder);
    return files.isEmpty() ? skinFolder : skinFolder + files.first();
}

bool attachSkin(const QString& programFolder)
{
    // The full path: the engine is taken from the program folder and nowhere else.
    QLibrary engine(programFolder + u'/' + skinEngineFileName());
    const auto attach = reinterpret_cast<SkinHAttachExFunction>(engine.resolve("SkinH_AttachEx"));
    if (!attach)
        return false;
    const QByteArray skinFile = QFile::encodeName(QDir::toNativeSeparators(skinFileToAttach(programFolder)));
    return attach(skinFile.constData(), "") == 0;
}

void initResources()
{
    static const bool once = [] {
        initEmbeddedResources();
        return true;
    }();
    Q_UNUSED(once)
}

} // namespace shell
