#pragma once

#include "login/edition.h"

#include <QString>

// The marketplace values captured at login. Empty until the first capture; the template
// switch rewrites Sid and the two widget ids. The ShopType label shows editionCaption(edition).
struct ShopContext
{
    QString Sid;
    QString TbToken;
    QString PageId;
    QString HeaderWidgetId;
    QString FooterWidgetId;
    Edition edition = Edition::None;

    bool operator==(const ShopContext&) const = default;
};
