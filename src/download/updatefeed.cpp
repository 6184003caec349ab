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

QString updateFeedAddress(const QString& feedHost)
{
    return httpBase(feedHost) + "/api/sys/subsys.asp"_L1;
}

std::optional<UpdateEntry> findUpdateEntry(const QString& feedText)
{
    for (const QString& piece : readRecordList(feedText, u"<update>"_s)) {
        if (elementValue(piece, u"name"_s) != u"TOLV"_s)
            continue;
        return UpdateEntry{elementValue(piece, u"name"_s), elementValue(piece, u"version"_s),
                           elementValue(piece, u"url"_s), elementValue(piece, u"signature"_s)};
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
