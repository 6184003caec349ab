#pragma once

#include <QString>

// The marketplace values captured at login. Empty until the first capture; the template
// switch rewrites Sid and the two widget ids.
struct ShopContext
{
    QString Sid;
    QString TbToken;
    QString PageId;
    QString HeaderWidgetId;
    QString FooterWidgetId;

    bool operator==(const ShopContext&) const = default;
};
