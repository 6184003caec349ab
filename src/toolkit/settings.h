#pragma once

#include "toolkit/endpoint.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <optional>

namespace toolkit {

// Everything the program reads from ordalo.ini. The compiled-in defaults reach the local
// sandbox; the program itself refuses to start without the file (settingsFileProblem()), so
// only the tests and scripts/run, which write the file, ever use them.
struct Settings
{
    // [Endpoints]
    QString templateServiceHost;
    QString templateServiceScheme; // also of the API, the forum and the designer directory
    int templateServiceApiPort = 0;
    QString updateFeedHost;
    QString updateFeedScheme;
    QString shopAdminHost;
    QString shopAdminScheme;
    QString openApiHost;
    QString openApiScheme;
    QString loginHost;
    QString loginScheme;
    QString storeHost;
    QString storeScheme;
    QString shopAddressPrefix;
    QString shopAddressSuffix;
    QString demoShopAddress;
    QString forumHost;
    QString designerDirectoryHost;
    QString makerDesignerNumber;
    // [OpenApi]
    QString appKey;
    QString appSecret; // no default: a secret lives only in the file
    // [Tls]
    QString caFile; // certificates of the authorities trusted for https; empty: the system's
    // [Update]
    QString updatePublicKey;
    // [Shops]
    int shopsAtOnce = 0; // shops a run over several decorates side by side

    static Settings defaults();
    // Reads an INI file over the defaults, key by key; a missing or unreadable file, a
    // malformed line or a value that does not parse leaves the default in place.
    static Settings fromFile(const QString& path);
    // UTF-8 (with or without its byte-order mark) or UTF-16 with its mark, as Windows editors
    // save; other text (UTF-16 without its mark, UTF-32) is refused and gives the defaults.
    static Settings fromText(const QByteArray& iniText);

    // The peers of the shop's site and the marketplace.
    Endpoint shopAdmin() const;
    Endpoint openApi() const;
    Endpoint login() const;
    Endpoint store() const;
    Endpoint updateFeed() const;
    // The template service's API: the web site's host on TemplateServiceApiPort.
    Endpoint templateApi() const;
    // The template service's web site, and the forum and designer directory beside it.
    Endpoint templateService() const;
    Endpoint forum() const;
    Endpoint designerDirectory() const;

    // CaFile as a path: one relative to the program folder is made absolute; empty stays empty.
    QString caFilePath() const;

    bool operator==(const Settings&) const = default;
};

// One key of ordalo.ini: where it stands, the field it fills and its compiled-in default.
struct SettingsKey
{
    QLatin1StringView section;
    QLatin1StringView name;
    QString Settings::*text = nullptr; // a text key fills this field...
    int Settings::*port = nullptr;     // ...a number key this one, with 1 to 65535 only
    QString defaultValue;              // as the file spells it; empty: none
};

// Every key of ordalo.ini, section by section in the order a complete file lists them.
const QList<SettingsKey>& settingsKeys();

// A complete ordalo.ini for these settings, UTF-8 with "\n" line ends: each section of
// settingsKeys() with all its keys, sections apart by a blank line. A reader that prepends
// comment lines keeps what fromText() reads from it.
QByteArray iniText(const Settings& settings);

// Why ordalo.ini cannot be used; the program does not start then.
enum class SettingsFileProblem
{
    None,
    Missing,    // no file of that name
    Unreadable, // there, but it cannot be opened
    NotText,    // neither UTF-8 nor UTF-16 with a byte-order mark
};

// The text of an ordalo.ini: the encoding found from its byte-order mark, else UTF-8. Nothing
// for bytes that are recognisably no such text (full of NUL bytes, a UTF-16 mark over an
// odd number of bytes or text that does not decode), rather than reading them as no keys.
std::optional<QString> decodeIniText(const QByteArray& bytes);

// How the file at the path reads as settings.
SettingsFileProblem settingsFileProblem(const QString& path);
// The message a seller is shown at start when the program folder's ordalo.ini cannot be used:
// the file, where it belongs and where its format is described. Empty when it can, or when a
// test has put settings in place.
QString settingsStartProblem();

// "127.0.0.1:8080" -> "127.0.0.1"; a value without a port comes back unchanged.
QString hostPart(const QString& hostAndPort);

// The settings of this run: ordalo.ini in the program folder, read on first use. Any thread
// may read them (the shops of a run over several read them on workers); nothing changes them
// while it runs.
const Settings& settings();
// Tests replace the settings of the run, never while a run is under way; passing nothing goes
// back to the file.
void setSettingsForTesting(const Settings* replacement);

} // namespace toolkit
