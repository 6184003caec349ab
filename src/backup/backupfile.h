#pragma once

#include "decoration/sequence.h"
#include "login/edition.h"
#include "site/pages.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// One backup of a shop's decoration and its file format (docs/backup.md): versioned JSON with
// a digest of its content, so that a file edited by hand or cut short is never restored.
namespace backup {

inline constexpr int kFormatVersion = 1;

struct ShopSign
{
    QString widgetId;
    QString picture;
    QString contentHeight;
    QString navHeight;
    bool operator==(const ShopSign&) const = default;
};

struct CustomContent
{
    QString widgetId;
    QString content; // the module's HTML as its edit form holds it
    bool operator==(const CustomContent&) const = default;
};

struct Colours
{
    QString header; // "#RRGGBB", or empty: the skin's own
    QString body;
    QString skin;
    bool operator==(const Colours&) const = default;
};

// Names of the parts that were not read, as listed in `missing`.
namespace part {
inline constexpr auto kColours = QLatin1StringView("colours");
inline constexpr auto kShopSign = QLatin1StringView("shop-sign");
inline constexpr auto kCategories = QLatin1StringView("categories");
inline constexpr auto kLayout = QLatin1StringView("layout");
QString customContent(const QString& widgetId); // "custom-content:<widget id>"; empty id: all
// What the seller calls the part, e.g. "配色".
QString displayName(const QString& part);
// Those of the parts, each once, in their order: every custom content is "自定义内容区".
QStringList displayNames(const QStringList& parts);
// The names of the parts given, in the decoration's order; empty when they are all.
QStringList namesOf(const decoration::Parts& parts);
// What the seller calls the parts given, in the decoration's order (all five for every part).
QStringList displayNamesOf(const decoration::Parts& parts);
// Back from such names: the parts they name; all of them when there are none.
decoration::Parts partsOf(const QStringList& names);
} // namespace part

struct Backup
{
    // The shop.
    QString shopId;
    QString nick;
    Edition edition = Edition::None;
    QString shopUrl;
    // When, in UTC, and what was about to be applied (0 and empty for a backup before a restore).
    QDateTime takenAt;
    qint32 templateId = 0;
    QString templateName;
    QString reason; // "decoration" or "restore"
    // The shop still offered the move to the new template system: a switch made since cannot
    // be undone by a restore.
    bool oldTemplateSystem = false;
    // The parts the run after it wrote, when it wrote only some (part names, as in `missing`;
    // custom content as part::customContent()); empty: all of them.
    QStringList appliedParts;

    site::PageLayout layout;
    std::optional<Colours> colours;
    std::optional<ShopSign> sign;
    QList<CustomContent> customContents;
    std::optional<QList<site::Category>> categories;
    QStringList missing; // the parts that could not be read

    bool complete() const { return missing.isEmpty(); }
    bool operator==(const Backup&) const = default;
};

// What a read of the shop held, part by part, as digests: two reads hold the same part when
// its digests are equal. A part the read could not read has none.
struct PartDigests
{
    std::optional<QByteArray> layout;
    std::optional<QByteArray> colours;
    std::optional<QByteArray> shopSign;
    std::optional<QByteArray> customContent; // every custom content module together
    std::optional<QByteArray> categories;
    bool operator==(const PartDigests&) const = default;
};
PartDigests partDigests(const Backup& read);
// The parts among `ticked` that differ between two reads, as the seller calls them ("配色"), in
// the decoration's order. A part either read lacks counts as changed: it is not known to be
// the same.
QStringList partsChangedBetween(const PartDigests& before, const PartDigests& now,
                                const decoration::Parts& ticked);

QByteArray toFileBytes(const Backup& backup);
// Nothing, with the reason, for a file that is not a whole, unchanged backup of a known version.
std::optional<Backup> fromFileBytes(const QByteArray& bytes, QString* problem = nullptr);

} // namespace backup
