#pragma once

#include "sandbox/model.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The HTML pages of the sandbox's peers. Every page is served GBK-encoded and says so.
namespace sandbox {

struct ShopView
{
    int shopId = 0;
    QString title;
    QString nick;
    Edition edition = Edition::Basic;
    Site site;
    QList<Category> categories;
    qint64 headerWidgetId = 0;
    qint64 footerWidgetId = 0;
    QString banner; // shown above the page, e.g. that nothing is published yet
};

// A shop's front page: the site rendered, with the header and footer component markers.
QString frontPage(const ShopView& view);

QString messagePage(const QString& title, const QString& message);

// The mini login form. continueUrl, when given, lets a logged-in member go on as is.
QString loginPage(const QString& redirectUrl, const QString& message, const QString& loggedInNick,
                  const QString& continueUrl);

// The store's shop view page with every value the program captures at login.
QString viewShopPage(const Shop& shop, const QString& nick, const QByteArray& token, const QString& shopUrl);
QString noShopPage(const QString& nick);

// Shop administration: the layout page (modules with their form links) and the edition page.
QString layoutPage(const Shop& shop);
QString designPage(const Shop& shop);
// A module's edit form and the style form, holding the current values.
QString moduleFormPage(const Shop& shop, const Module& module);
QString styleFormPage(const Shop& shop);

QString helpPage();

} // namespace sandbox
