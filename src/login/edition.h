#pragma once

#include <QString>

// What kind of shop the logged-in account has. The login capture sets it, the edition probe
// may raise it, and the decoration chooses its checks and requests by it.
enum class Edition
{
    None, // nothing captured yet
    Basic,
    Professional,
    NoShop, // the account has no shop
};

// The ShopType label's caption for an edition; templates name their edition the same way.
inline QString editionCaption(Edition edition)
{
    switch (edition) {
    case Edition::Basic:
        return QStringLiteral(u"旺铺基础版");
    case Edition::Professional:
        return QStringLiteral(u"旺铺专业版");
    case Edition::NoShop:
        return QStringLiteral(u"未开通店铺");
    case Edition::None:
        break;
    }
    return QString();
}

// The edition as files of the program name it: "basic", "professional"; empty for the others.
inline QString editionName(Edition edition)
{
    return edition == Edition::Professional ? QStringLiteral("professional")
           : edition == Edition::Basic      ? QStringLiteral("basic")
                                            : QString();
}

inline Edition editionFromName(const QString& name)
{
    return name == QLatin1StringView("professional") ? Edition::Professional
           : name == QLatin1StringView("basic")      ? Edition::Basic
                                                     : Edition::None;
}
