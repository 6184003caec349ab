#pragma once

#include "toolkit/endpoint.h"

#include <QList>
#include <QString>
#include <optional>

// The maker's update feed and the build numbers it speaks: the three version numbers written
// one after the other as decimal digits and read as a 16-bit signed integer, so 1.0.0 is 100
// and 1.10.0 (1100) counts as newer than 2.0.0 (200). Digits beyond 32767, or text that is no
// number, read as 0. Peers publish such numbers and older builds read nothing else, so a
// version without a dot keeps this meaning.

qint16 buildNumberFromText(const QString& digits);
qint16 buildNumber(int major, int minor, int patch);
// The build number of this program, from the project version it was built with.
qint16 runningBuildNumber();
// The project version this program was built with, e.g. "1.2.15".
QString runningVersion();

// How one version stands to another.
enum class VersionOrder
{
    Older,
    Same,
    Newer,
    Unknown, // a dotted text that is no version ("1.x", "1..2"): never newer than anything
};

// How `version` stands to `other`. Two dotted versions ("1.10.0", "2.0") compare number by
// number from the left, a missing number counting as 0, so 1.10.0 is newer than 1.9 and older
// than 2.0.0: joined digits would let an older signed release pass for a newer one. When
// either has no dot, both are read as build numbers (a dotted one by its joined digits) and
// compared as the feed always has.
VersionOrder compareVersions(const QString& version, const QString& other);

// One file of a release that replaces several: its name in the program folder, what it must
// hold and where it is downloaded from.
struct ReleaseFile
{
    QString name;     // a plain file name, e.g. "ordalo" or "libordalo-login.so"
    qint64 size = -1; // -1 when the feed's value is no number
    QString sha256;   // lower-case hex, as the feed has it
    QString url;

    bool operator==(const ReleaseFile&) const = default;
};

// One entry of the feed, values verbatim as the feed has them. An entry either names one
// build of the program (url; the signature covers that file) or lists every file of a release
// (files, each a <file> element after the entry's own values; the signature covers the list).
struct UpdateEntry
{
    QString name;
    QString version;
    QString url;
    QString signature; // base64 Ed25519 release signature
    QList<ReleaseFile> files = {};
};

// The feed's list of subsystems and their builds.
QString updateFeedAddress(const toolkit::Endpoint& feed);

// The first entry of the feed named exactly "TOLV", if any.
std::optional<UpdateEntry> findUpdateEntry(const QString& feedText);

// This program's entry when it lists a version newer than the running one (compareVersions).
std::optional<UpdateEntry> newerBuild(const QString& runningVersion, const QString& feedText);
