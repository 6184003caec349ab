#pragma once

#include <QString>
#include <optional>

// The maker's update feed and the build numbers it speaks: the three version numbers written
// one after the other as decimal digits and read as a 16-bit signed integer, so 1.0.0 is 100
// and 1.10.0 (1100) counts as newer than 2.0.0 (200). Digits beyond 32767, or text that is no
// number, read as 0.

qint16 buildNumberFromText(const QString& digits);
qint16 buildNumber(int major, int minor, int patch);
// The build number of this program, from the project version it was built with.
qint16 runningBuildNumber();

// One entry of the feed, values verbatim as the feed has them.
struct UpdateEntry
{
    QString name;
    QString version;
    QString url;
    QString signature; // base64 Ed25519 release signature
};

// "http://" + feed host + "/api/sys/subsys.asp"; a feed host given with its scheme
// ("https://host[:port]") keeps it.
QString updateFeedAddress(const QString& feedHost);

// The first entry of the feed named exactly "TOLV", if any.
std::optional<UpdateEntry> findUpdateEntry(const QString& feedText);

// This program's entry when it lists a build newer than the running one.
std::optional<UpdateEntry> newerBuild(qint16 runningBuild, const QString& feedText);
