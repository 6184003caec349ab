#pragma once

#include "sandbox/model.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <utility>

// The maker's template catalogue as the sandbox offers it: three themes per template
// class and edition, each with its banner, colours, custom content and seller categories.
namespace sandbox {

struct CategorySpec
{
    QString name;
    QStringList children;
};

struct TemplateSpec
{
    int id = 0;
    int templateClass = 0; // 1 "虚拟充值", 2 "软件销售", 3 "实物分销"
    Edition edition = Edition::Basic;
    QString theme; // "极速充值"
    QString name;  // "极速充值(专业版)"
    QString slogan;
    QString skinValue; // the style's skin value ("red", ...)
    QString skinColor; // background colour, hex digits without '#'
    QString accent;    // "#rrggbb"
    QString notice;
    QString promise;
    QList<CategorySpec> categories;
    QDate onTime;
    int useCount = 0;
};

QString templateClassName(int templateClass);

QList<TemplateSpec> buildCatalogue();

// Custom content as HTML, before the service's form encoding. The basic edition's block
// links to the demonstration shop, which the program replaces by the seller's shop.
QString professionalContent1(const TemplateSpec& t);
QString professionalContent2(const TemplateSpec& t);
QString basicContent(const TemplateSpec& t, const QString& demoShopUrl);
// The shopclassinfo items: JSON objects {"name":..,"children":[{"name":..}]}, comma-separated.
QString categoryItems(const TemplateSpec& t);

// The accent colour of a skin value, for pages and pictures.
QString skinAccent(const QString& skinValue);

// PNG pictures drawn for the catalogue. Text is drawn only when a QGuiApplication exists.
QByteArray templatePicture(const TemplateSpec& t, QSize size); // what the template looks like
QByteArray bannerPicture(const TemplateSpec& t);               // 950 x 120 shop sign
QByteArray customTemplatePicture();                            // 384 x 600 advertisement

} // namespace sandbox
