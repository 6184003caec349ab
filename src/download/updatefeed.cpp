/*
 * Reads the update feed and decides whether its entry is newer than the running build. Dotted
 * versions are split into numbers without leading zeros and compared number by number, by digit
 * count and then by digits. When either side has no dot, both sides fall back to 16-bit build
 * numbers. findUpdateEntry takes the first "TOLV" record's own values and then its file elements,
 * and newerBuild keeps that entry only when compareVersions answers Newer.
 */
#include "download/updatefeed.h"

#include "net/http.h"
#include "net/textutil.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

qint16 buildNumberFromText(const QString& digits)
{
    bool ok = false;
    // toShort takes only base-10 text within the qint16 range, so "1215" gives 1215, while
    // "40000", "" or "1a" fail the ok flag and give 0.
    const short value = digits.toShort(&ok, 10);
    return ok ? value : 0;
}

qint16 buildNumber(int major, int minor, int patch)
{
    // The numbers are written with no separator, so buildNumber(1, 2, 15) reads "1215" and
    // buildNumber(1, 10, 0) reads "1100".
    return buildNumberFromText(QString::number(major) + QString::number(minor) + QString::number(patch));
}

qint16 runningBuildNumber()
{
    return buildNumber(ORDALO_VERSION_MAJOR, ORDALO_VERSION_MINOR, ORDALO_VERSION_PATCH);
}

QString runningVersion()
{
    return u"%1.%2.%3"_s.arg(ORDALO_VERSION_MAJOR).arg(ORDALO_VERSION_MINOR).arg(ORDALO_VERSION_PATCH);
}

namespace {

// The numbers of a dotted version, each without its leading zeros ("0" for zero), or nothing
// when the text is no such version.
std::optional<QStringList> dottedNumbers(const QString& version)
{
    const QStringList parts = version.trimmed().split(u'.');
    for (const QString& part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    QStringList numbers;
    for (const QString& part : parts) {
        qsizetype zeros = 0;
        // Stopping one short of the end keeps an all-zero part's last digit, so "007" becomes "7"
        // and "000" becomes "0".
        while (zeros + 1 < part.size() && part[zeros] == u'0')
            ++zeros;
        numbers.append(part.mid(zeros));
    }
    return numbers;
}

// Numbers of any length, as their digits stand (no leading zeros).
int compareNumbers(const QString& a, const QString& b)
{
    // With leading zeros gone, a longer number is the larger one ("10" over "9"). Equal lengths
    // compare as text in numeric order, for any length and without overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

VersionOrder orderOf(int comparison)
{
    return comparison < 0 ? VersionOrder::Older : comparison > 0 ? VersionOrder::Newer : VersionOrder::Same;
}

} // namespace

VersionOrder compareVersions(const QString& version, const QString& other)
{
    const bool dotted = version.contains(u'.');
    const bool otherDotted = other.contains(u'.');
    // Only dotted texts must parse, so "1.x" yields Unknown, while "1x" falls through to the build
    // numbers and reads as 0.
    const auto numbers = dotted ? dottedNumbers(version) : std::nullopt;
    const auto otherNumbers = otherDotted ? dottedNumbers(other) : std::nullopt;
    if ((dotted && !numbers) || (otherDotted && !otherNumbers))
        return VersionOrder::Unknown;
    if (dotted && otherDotted) {
        for (qsizetype i = 0; i < std::max(numbers->size(), otherNumbers->size()); ++i) {
            // value() supplies "0" past the end of the shorter list, so "1.2" and "1.2.0" come out
            // Same.
            const int comparison = compareNumbers(numbers->value(i, u"0"_s), otherNumbers->value(i, u"0"_s));
            if (comparison != 0)
                return orderOf(comparison);
        }
        return VersionOrder::Same;
    }
    // A dotted side is joined without its leading zeros, so "1.02.3" reads as build 123; against
    // "150" that gives Older.
    const qint16 build = buildNumberFromText(dotted ? numbers->join(QString()) : version);
    const qint16 otherBuild = buildNumberFromText(otherDotted ? otherNumbers->join(QString()) : other);
    return orderOf(build < otherBuild ? -1 : build > otherBuild ? 1 : 0);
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
                // When a file has no closing tag, indexOf gives -1 and left(-1) keeps the whole
                // piece.
                const QString element = file.left(file.indexOf("</file>"_L1));
                bool ok = false;
                const qint64 size = elementValue(element, u"size"_s).toLongLong(&ok);
                // A size that fails toLongLong or is negative is stored as -1, which
                // checkReleaseList refuses.
                entry.files.append({elementValue(element, u"name"_s), ok && size >= 0 ? size : -1,
                                    elementValue(element, u"sha256"_s), elementValue(element, u"url"_s)});
            }
        }
        return entry;
    }
    return std::nullopt;
}

std::optional<UpdateEntry> newerBuild(const QString& runningVersion, const QString& feedText)
{
    auto entry = findUpdateEntry(feedText);
    // Unknown, Same and Older are all refused, so a malformed or equal feed version offers
    // nothing.
    if (!entry || compareVersions(entry->version, runningVersion) != VersionOrder::Newer)
        return std::nullopt;
    return entry;
}
