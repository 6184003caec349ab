#include "download/updatefeed.h"

#include "net/http.h"
#include "net/textutil.h"

using namespace Qt::StringLiterals;

qint16 buildNumberFromText(const QString& digits)
{
    bool ok = false;
    const short value = digits.toShort(&ok, 10);
    return ok ? value : 0;
}

qint16 buildNumber(int major, int minor, int patch)
{
    return buildNumberFromText(QString::number(major) + QString::number(minor) + QString::number(patch));
}

qint16 runningBuildNumber()
{
    return buildNumber(ORDALO_VERSION_MAJOR, ORDALO_VERSION_MINOR, ORDALO_VERSION_PATCH);
}

QString updateFeedAddress(const toolkit::Endpoint& feed)
{
    return feed.url(u"/api/sys/subsys.asp");
}

std::optional<UpdateEntry> findUpdateEntry(const QString& feedText)
{
    for (const QString& piece : readRecordList(feedText, u"<update>"_s)) {
        // The entry's own values stand before its first file, whose elements share their names.
        const qsizetype firstFile = piece.indexOf("<file>"_L1);
        const QString head = firstFile < 0 ? piece : piece.left(firstFile);
        if (elementValue(head, u"name"_s) != u"TOLV"_s)
            continue;
        UpdateEntry entry{elementValue(head, u"name"_s),
                          elementValue(head, u"version"_s),
                          elementValue(head, u"url"_s),
                          elementValue(head, u"signature"_s),
                          {}};
        if (firstFile >= 0) {
            for (const QString& file : readRecordList(piece.mid(firstFile), u"<file>"_s)) {
                const QString element = file.left(file.indexOf("</file>"_L1));
                bool ok = false;
                const qint64 size = elementValue(element, u"size"_s).toLongLong(&ok);
                entry.files.append({elementValue(element, u"name"_s), ok && size >= 0 ? size : -1,
                                    elementValue(element, u"sha256"_s), elementValue(element, u"url"_s)});
            }
        }
        return entry;
    }
    return std::nullopt;
}

std::optional<UpdateEntry> newerBuild(qint16 runningBuild, const QString& feedText)
{
    auto entry = findUpdateEntry(feedText);
    if (!entry || runningBuild >= buildNumberFromText(entry->version))
        return std::nullopt;
    return entry;
}
