// A backup file as the backup window lists it (`backup::fromFileBytes`). The first byte says
// how the rest is taken: 0, a whole file as it lies on disk; anything else, the "backup" object
// alone, put in a file with its own digest, so that mutations reach the reading of the content
// behind the digest check.
#include "fuzzsupport.h"
#include "targets.h"

#include "backup/backupfile.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QByteArray withItsDigest(const QByteArray& content)
{
    const QJsonDocument doc = QJsonDocument::fromJson(content);
    if (!doc.isObject())
        return content;
    const QByteArray digest =
        QCryptographicHash::hash(QJsonDocument(doc.object()).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256)
            .toHex();
    const QJsonObject file{{u"format"_s, u"ordalo-decoration-backup"_s},
                           {u"version"_s, backup::kFormatVersion},
                           {u"backup"_s, doc.object()},
                           {u"sha256"_s, QString::fromLatin1(digest)}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

qsizetype textSize(const backup::Backup& b)
{
    qsizetype n =
        b.shopId.size() + b.nick.size() + b.shopUrl.size() + b.templateName.size() + b.reason.size();
    for (const site::LayoutModule& m : b.layout.modules())
        n += m.widgetId.size() + m.formAddress.size();
    for (const backup::CustomContent& c : b.customContents)
        n += c.widgetId.size() + c.content.size();
    for (const QString& m : b.missing)
        n += m.size();
    if (b.categories)
        for (const site::Category& c : *b.categories)
            n += c.name.size();
    return n;
}

} // namespace

void fuzzBackupFile(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray bytes =
        input.startsWith('\0') || input.isEmpty() ? input.mid(1) : withItsDigest(input.mid(1));

    QString problem;
    const std::optional<backup::Backup> read = backup::fromFileBytes(bytes, &problem);
    fuzz::check(read.has_value() == problem.isEmpty(),
                "a refused file without its reason, or a reason for a read one");
    if (!read)
        return;
    fuzz::check(!read->shopId.isEmpty() && read->takenAt.isValid(), "a backup without its shop or time");
    // Each character read comes from the file (a JSON escape only shortens the text).
    fuzz::check(textSize(*read) <= bytes.size(), "more text read than the file holds");

    // What is read is what a restore gets: written again, it reads back the same, and a second
    // writing changes nothing more.
    const QByteArray again = backup::toFileBytes(*read);
    const std::optional<backup::Backup> back = backup::fromFileBytes(again);
    fuzz::check(back.has_value() && *back == *read, "a read backup written again reads back otherwise");
    fuzz::check(backup::toFileBytes(*back) == again, "a backup written twice differs");
}

ORDALO_FUZZ_TARGET(fuzzBackupFile)
