#include "sandbox/inifile.h"

#include <QList>
#include <QSaveFile>
#include <utility>

using namespace Qt::StringLiterals;

namespace sandbox {

QByteArray iniText(const toolkit::Settings& s)
{
    QString text = u"; Written by ordalo-sandbox: points the program at the sandbox on this machine.\n"_s
                   u"; The secret is made for this sandbox run only.\n\n[Endpoints]\n"_s;
    const QList<std::pair<const char*, QString>> endpoints = {
        {"TemplateServiceHost", s.templateServiceHost},
        {"TemplateServiceApiPort", QString::number(s.templateServiceApiPort)},
        {"UpdateFeedHost", s.updateFeedHost},
        {"ShopAdminHost", s.shopAdminHost},
        {"OpenApiHost", s.openApiHost},
        {"LoginHost", s.loginHost},
        {"LoginScheme", s.loginScheme},
        {"StoreHost", s.storeHost},
        {"ShopAddressPrefix", s.shopAddressPrefix},
        {"ShopAddressSuffix", s.shopAddressSuffix},
        {"DemoShopAddress", s.demoShopAddress},
        {"ForumHost", s.forumHost},
        {"DesignerDirectoryHost", s.designerDirectoryHost},
        {"MakerDesignerNumber", s.makerDesignerNumber},
    };
    for (const auto& [k, v] : endpoints)
        text += QLatin1StringView(k) + u'=' + v + u'\n';
    text += u"\n[OpenApi]\nAppKey="_s + s.appKey + u"\nAppSecret="_s + s.appSecret +
            u"\n\n[Update]\nPublicKey="_s + s.updatePublicKey + u'\n';
    return text.toUtf8();
}

bool writeIniFile(const QString& path, const QByteArray& text, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // It holds the open-API secret: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace sandbox
