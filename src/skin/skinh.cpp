#include "skin/skinh.h"

#include <QApplication>
#include <QFile>
#include <QStringDecoder>

namespace {

enum Status : int
{
    Applied = 0,
    NoApplication = 1,
    NoFile = 2,
    Unreadable = 3,
    NotASkin = 4,
};

// A skin is a small text; anything larger is not one of ours and would only slow the start.
constexpr qint64 kMaxSkinBytes = 1024 * 1024;

} // namespace

extern "C" Q_DECL_EXPORT int SkinH_AttachEx(const char* skinFile, const char* password)
{
    Q_UNUSED(password)
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return NoApplication;
    if (!skinFile || !*skinFile)
        return NoFile;

    QFile file(QFile::decodeName(skinFile));
    if (!file.open(QIODevice::ReadOnly))
        return NoFile;
    if (file.size() > kMaxSkinBytes)
        return NotASkin;
    const QByteArray bytes = file.read(kMaxSkinBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Unreadable;
    // Whatever the first file of the skin folder is gets handed over; a picture or a program
    // must not become the application's style sheet.
    if (bytes.size() > kMaxSkinBytes || bytes.trimmed().isEmpty() || bytes.contains('\0'))
        return NotASkin;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString sheet = utf8.decode(bytes);
    if (utf8.hasError())
        return NotASkin;

    app->setStyleSheet(sheet);
    return Applied;
}
