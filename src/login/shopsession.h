#pragma once

#include "login/shopcontext.h"

#include <QString>

class CookieJar;

// One logged-in shop, as its login captured it: the marketplace values of its session
// (ShopContext: sid, token, page id, widget ids, edition), who the shop is, and the cookie jar
// that holds its login. The decoration, the backup, the preview, the restore and the use report
// take it; windows only show it. A second shop is a second value.
struct ShopSession : ShopContext
{
    QString nick;    // the seller's nick, which names the shop to the open API
    QString shopId;  // from the shop page; empty when it carries none
    QString shopUrl; // the shop's own address
    // The jar whose cookies are this shop's login; null: the program's.
    ::CookieJar* jar = nullptr;
    // A run of this program wrote to the shop's draft and did not publish it: the
    // shop-administration pages show those writes, customers do not. The runs keep it; a login
    // to another shop starts without it.
    bool unpublishedDraft = false;

    // A shop a decoration can be written to: a nick and a shop of either edition.
    bool hasShop() const
    {
        return !nick.isEmpty() && (edition == Edition::Basic || edition == Edition::Professional);
    }
    bool operator==(const ShopSession&) const = default;
};
