#include "toolkit/settings.h"

#include "toolkit/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <memory>

using namespace Qt::StringLiterals;

namespace toolkit {

namespace {

// Addresses and ports of the local sandbox; docs/sandbox.md lists them. Each remote party
// has a loopback address of its own, so that a cookie scoped to one host reaches no other;
// the marketplace's login, store, shop-administration and shop pages share one, as they
// share one cookie domain on the real network.
constexpr auto kTemplateService = "127.0.0.2"_L1;
constexpr auto kUpdateFeed = "127.0.0.3"_L1;
constexpr auto kMarketplace = "127.0.0.4"_L1;
constexpr auto kOpenApi = "127.0.0.5"_L1;

using IniValues = QHash<QString, QString>; // "Section/Key" -> value

// Read by hand, not with QSettings: that would read keys under a header without its "]",
// cut values at any ";", split them at commas and unescape backslashes and quotes.
IniValues parseIni(const QString& all)
{
    IniValues values;
    QString section;
    for (QString line : all.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'\uFEFF'))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (line.endsWith(u']'))
                section = line.mid(1, line.size() - 2).trimmed();
            else
                section.clear(); // a broken header must not pour its keys into the previous section
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section.isEmpty())
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // A trailing comment is allowed after a blank, as in the documented example.
        const qsizetype comment = value.indexOf(" ;"_L1);
        if (comment >= 0)
            value = value.left(comment).trimmed();
        values.insert(section + u'/' + line.left(eq).trimmed(), value);
    }
    return values;
}

// A port that does not parse, or is out of range, leaves the field as it was.
void setPort(int& field, const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (ok && port > 0 && port < 65536)
        field = port;
}

const Settings* g_testing = nullptr;

} // namespace

const QList<SettingsKey>& settingsKeys()
{
    const auto endpoint = [](const char* name, QString Settings::*field, const QString& defaultValue) {
        return SettingsKey{"Endpoints"_L1, QLatin1StringView(name), field, nullptr, defaultValue};
    };
    static const QList<SettingsKey> keys = {
        endpoint("TemplateServiceHost", &Settings::templateServiceHost, kTemplateService + ":18080"_L1),
        endpoint("TemplateServiceScheme", &Settings::templateServiceScheme, u"http"_s),
        {"Endpoints"_L1, "TemplateServiceApiPort"_L1, nullptr, &Settings::templateServiceApiPort, u"18090"_s},
        endpoint("UpdateFeedHost", &Settings::updateFeedHost, kUpdateFeed + ":18081"_L1),
        endpoint("UpdateFeedScheme", &Settings::updateFeedScheme, u"http"_s),
        endpoint("ShopAdminHost", &Settings::shopAdminHost, kMarketplace + ":18082"_L1),
        endpoint("ShopAdminScheme", &Settings::shopAdminScheme, u"http"_s),
        endpoint("OpenApiHost", &Settings::openApiHost, kOpenApi + ":18083"_L1),
        endpoint("OpenApiScheme", &Settings::openApiScheme, u"http"_s),
        endpoint("LoginHost", &Settings::loginHost, kMarketplace + ":18084"_L1),
        endpoint("LoginScheme", &Settings::loginScheme, u"http"_s),
        endpoint("StoreHost", &Settings::storeHost, kMarketplace + ":18085"_L1),
        endpoint("StoreScheme", &Settings::storeScheme, u"http"_s),
        endpoint("ShopAddressPrefix", &Settings::shopAddressPrefix,
                 "http://"_L1 + kMarketplace + ":18086/shop"_L1),
        endpoint("ShopAddressSuffix", &Settings::shopAddressSuffix, u".htm"_s),
        endpoint("DemoShopAddress", &Settings::demoShopAddress,
                 u"http%3A%2F%2F127.0.0.4%3A18086%2Fshop10000.htm"_s),
        endpoint("ForumHost", &Settings::forumHost, kTemplateService + ":18080"_L1),
        endpoint("DesignerDirectoryHost", &Settings::designerDirectoryHost, kTemplateService + ":18080"_L1),
        endpoint("MakerDesignerNumber", &Settings::makerDesignerNumber, u"10001"_s),
        {"OpenApi"_L1, "AppKey"_L1, &Settings::appKey, nullptr, u"12345678"_s},
        {"OpenApi"_L1, "AppSecret"_L1, &Settings::appSecret, nullptr, QString()}, // never compiled in
        // Empty: the system's store decides which https peers are trusted.
        {"Tls"_L1, "CaFile"_L1, &Settings::caFile, nullptr, QString()},
        {"Update"_L1, "PublicKey"_L1, &Settings::updatePublicKey, nullptr,
         QString::fromLatin1(ORDALO_UPDATE_PUBLIC_KEY)},
        // Each shop of a run waits on its own answers; more at once mostly costs memory.
        {"Shops"_L1, "AtOnce"_L1, nullptr, &Settings::shopsAtOnce, u"8"_s},
    };
    return keys;
}

Settings Settings::defaults()
{
    Settings s;
    for (const SettingsKey& key : settingsKeys()) {
        if (key.text)
            s.*key.text = key.defaultValue;
        else
            setPort(s.*key.port, key.defaultValue);
    }
    return s;
}

Settings Settings::fromText(const QByteArray& iniText)
{
    Settings s = defaults();
    const IniValues v = parseIni(decodeIniText(iniText).value_or(QString()));
    for (const SettingsKey& key : settingsKeys()) {
        const auto it = v.constFind(key.section + u'/' + key.name);
        if (it == v.constEnd())
            continue;
        if (key.text)
            s.*key.text = *it;
        else
            setPort(s.*key.port, *it);
    }
    return s;
}

QByteArray iniText(const Settings& settings)
{
    QString text;
    QLatin1StringView section;
    for (const SettingsKey& key : settingsKeys()) {
        if (key.section != section) {
            if (!section.isEmpty())
                text += u'\n';
            section = key.section;
            text += u'[' + section + "]\n"_L1;
        }
        text +=
            key.name + u'=' + (key.text ? settings.*key.text : QString::number(settings.*key.port)) + u'\n';
    }
    return text.toUtf8();
}

namespace {

// Far beyond any real settings file; a huge file is not ours to read whole.
constexpr qint64 kMaxIniBytes = 1 << 20;

std::optional<QString> decodeUtf16(const QByteArray& body, QStringDecoder::Encoding encoding)
{
    if (body.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> decodeIniText(const QByteArray& bytes)
{
    // Notepad's "Unicode" is UTF-16 little-endian with its mark, "Unicode big endian" the other.
    if (bytes.startsWith("\xFF\xFE")) {
        if (auto text = decodeUtf16(bytes.mid(2), QStringDecoder::Utf16LE))
            return text;
    } else if (bytes.startsWith("\xFE\xFF")) {
        if (auto text = decodeUtf16(bytes.mid(2), QStringDecoder::Utf16BE))
            return text;
    }
    // Text of two or four bytes a character without its mark is half NUL bytes: read as UTF-8 it
    // would give no key at all. A stray NUL in a UTF-8 file only spoils its own line.
    if (!bytes.isEmpty() && bytes.count('\0') * 4 >= bytes.size())
        return std::nullopt;
    return QString::fromUtf8(bytes); // a UTF-8 mark is dropped where lines are read
}

SettingsFileProblem settingsFileProblem(const QString& path)
{
    if (!QFileInfo::exists(path))
        return SettingsFileProblem::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SettingsFileProblem::Unreadable;
    return decodeIniText(file.read(kMaxIniBytes)) ? SettingsFileProblem::None : SettingsFileProblem::NotText;
}

QString settingsStartProblem()
{
    if (g_testing)
        return {};
    const QString folder = QDir::toNativeSeparators(programFolder());
    const QString path = QDir::toNativeSeparators(programFolder() + "/ordalo.ini"_L1);
    switch (settingsFileProblem(programFolder() + "/ordalo.ini"_L1)) {
    case SettingsFileProblem::None:
        break;
    case SettingsFileProblem::Missing:
        // Without the file every address would be a compiled-in loopback port, where anyone
        // on the machine could listen and collect a seller's password.
        return u"找不到设置文件 %1。\n\n没有它，本程序不知道该连接哪些服务，因此不会启动。"
               u"请把 ordalo.ini 放进程序文件夹 %2（写法见 docs/configuration.md），再重新启动。"_s.arg(
                   path, folder);
    case SettingsFileProblem::Unreadable:
        return u"无法读取设置文件 %1。\n\n请检查它的权限，再重新启动。"_s.arg(path);
    case SettingsFileProblem::NotText:
        return u"无法读取设置文件 %1：它不是 UTF-8 或带 BOM 的 UTF-16 文本。\n\n"
               u"请用 UTF-8 编码另存它（写法见 docs/configuration.md），再重新启动。"_s.arg(path);
    }
    return {};
}

Settings Settings::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return defaults();
    return fromText(file.read(kMaxIniBytes));
}

Endpoint Settings::templateApi() const
{
    return {templateServiceScheme,
            hostPart(templateServiceHost) + u':' + QString::number(templateServiceApiPort)};
}

Endpoint Settings::shopAdmin() const
{
    return {shopAdminScheme, shopAdminHost};
}

Endpoint Settings::openApi() const
{
    return {openApiScheme, openApiHost};
}

Endpoint Settings::login() const
{
    return {loginScheme, loginHost};
}

Endpoint Settings::store() const
{
    return {storeScheme, storeHost};
}

Endpoint Settings::updateFeed() const
{
    return {updateFeedScheme, updateFeedHost};
}

Endpoint Settings::templateService() const
{
    return {templateServiceScheme, templateServiceHost};
}

Endpoint Settings::forum() const
{
    return {templateServiceScheme, forumHost};
}

Endpoint Settings::designerDirectory() const
{
    return {templateServiceScheme, designerDirectoryHost};
}

QString Settings::caFilePath() const
{
    if (caFile.isEmpty())
        return {};
    return QDir(programFolder()).absoluteFilePath(caFile);
}

QString hostPart(const QString& hostAndPort)
{
    const qsizetype colon = hostAndPort.lastIndexOf(u':');
    // "[::1]:80" keeps its brackets; a bare IPv6 address has no port to strip.
    if (colon < 0 || hostAndPort.indexOf(u']') > colon ||
        (hostAndPort.count(u':') > 1 && !hostAndPort.startsWith(u'[')))
        return hostAndPort;
    return hostAndPort.left(colon);
}

const Settings& settings()
{
    if (g_testing)
        return *g_testing;
    static const Settings fromProgramFolder = Settings::fromFile(programFolder() + "/ordalo.ini"_L1);
    return fromProgramFolder;
}

void setSettingsForTesting(const Settings* replacement)
{
    g_testing = replacement;
}

} // namespace toolkit
