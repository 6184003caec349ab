#include "toolkit/settings.h"

#include "toolkit/programfolder.h"

#include <QFile>
#include <QHash>
#include <memory>

using namespace Qt::StringLiterals;

namespace toolkit {

namespace {

// Ports of the local sandbox; docs/sandbox.md lists them.
constexpr auto kLoopback = "127.0.0.1"_L1;

using IniValues = QHash<QString, QString>; // "Section/Key" -> value

IniValues parseIni(const QByteArray& text)
{
    IniValues values;
    QString section;
    const QString all = QString::fromUtf8(text);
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

void take(const IniValues& values, const QString& key, QString& field)
{
    const auto it = values.constFind(key);
    if (it != values.constEnd())
        field = *it;
}

void takePort(const IniValues& values, const QString& key, int& field)
{
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return;
    bool ok = false;
    const int port = it->toInt(&ok);
    if (ok && port > 0 && port < 65536)
        field = port;
}

const Settings* g_testing = nullptr;

} // namespace

Settings Settings::defaults()
{
    Settings s;
    s.templateServiceHost = kLoopback + ":18080"_L1;
    s.templateServiceApiPort = 18090;
    s.updateFeedHost = kLoopback + ":18081"_L1;
    s.shopAdminHost = kLoopback + ":18082"_L1;
    s.openApiHost = kLoopback + ":18083"_L1;
    s.loginHost = kLoopback + ":18084"_L1;
    s.loginScheme = u"http"_s;
    s.storeHost = kLoopback + ":18085"_L1;
    s.shopAddressPrefix = "http://"_L1 + kLoopback + ":18086/shop"_L1;
    s.shopAddressSuffix = u".htm"_s;
    s.demoShopAddress = u"http%3A%2F%2F127.0.0.1%3A18086%2Fshop10000.htm"_s;
    s.forumHost = kLoopback + ":18080"_L1;
    s.designerDirectoryHost = kLoopback + ":18080"_L1;
    s.makerDesignerNumber = u"10001"_s;
    s.appKey = u"12345678"_s;
    s.updatePublicKey = QString::fromLatin1(ORDALO_UPDATE_PUBLIC_KEY);
    return s;
}

Settings Settings::fromText(const QByteArray& iniText)
{
    Settings s = defaults();
    const IniValues v = parseIni(iniText);
    take(v, u"Endpoints/TemplateServiceHost"_s, s.templateServiceHost);
    takePort(v, u"Endpoints/TemplateServiceApiPort"_s, s.templateServiceApiPort);
    take(v, u"Endpoints/UpdateFeedHost"_s, s.updateFeedHost);
    take(v, u"Endpoints/ShopAdminHost"_s, s.shopAdminHost);
    take(v, u"Endpoints/OpenApiHost"_s, s.openApiHost);
    take(v, u"Endpoints/LoginHost"_s, s.loginHost);
    take(v, u"Endpoints/LoginScheme"_s, s.loginScheme);
    take(v, u"Endpoints/StoreHost"_s, s.storeHost);
    take(v, u"Endpoints/ShopAddressPrefix"_s, s.shopAddressPrefix);
    take(v, u"Endpoints/ShopAddressSuffix"_s, s.shopAddressSuffix);
    take(v, u"Endpoints/DemoShopAddress"_s, s.demoShopAddress);
    take(v, u"Endpoints/ForumHost"_s, s.forumHost);
    take(v, u"Endpoints/DesignerDirectoryHost"_s, s.designerDirectoryHost);
    take(v, u"Endpoints/MakerDesignerNumber"_s, s.makerDesignerNumber);
    take(v, u"OpenApi/AppKey"_s, s.appKey);
    take(v, u"OpenApi/AppSecret"_s, s.appSecret);
    take(v, u"Update/PublicKey"_s, s.updatePublicKey);
    return s;
}

Settings Settings::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return defaults();
    // Far beyond any real settings file; a huge file is not ours to read whole.
    return fromText(file.read(1 << 20));
}

QString Settings::templateApiBase() const
{
    return "http://"_L1 + hostPart(templateServiceHost) + u':' + QString::number(templateServiceApiPort);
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
