#pragma once

#include "backup/store.h"
#include "catalogue/templatedetail.h"
#include "decoration/sequence.h"
#include "login/shopsession.h"
#include "shops/shopsrun.h"

#include <QList>
#include <QString>
#include <optional>

// Several shops decorated with one template in one run, side by side. Each shop goes as one
// shop goes from the main window (the checks, the template switch where due, the backup, the
// writes, publication, the use report), on a worker thread of its own with a cookie jar of its
// own, and stops at its own first failed step; the others go on.
namespace shops {

struct BatchTemplate
{
    qint32 id = 0;
    TemplateDetail detail;
    QString name;
    bool operator==(const BatchTemplate&) const = default;
};

// The first template of the shop's edition, or else the first template, which the checks then
// refuse for the shop (a template of the other edition).
BatchTemplate templateFor(const QList<BatchTemplate>& templates, Edition edition);
// Why the checks of "开始装修" refuse the template for the shop; nothing when they pass.
std::optional<QString> refusalFor(const ShopSession& shop, const BatchTemplate& chosen);

// Texts of the report that no one-shop run shows.
inline constexpr auto kNoBackupText = QStringView(u"无法备份当前装修,店铺没有改动");
// %1: the parts the backup lacks.
inline constexpr auto kPartialBackupText = QStringView(u"未能备份：%1,店铺没有改动");
inline constexpr auto kSameShopTwiceText = QStringView(u"同一店铺在本次装修中已有一行");
inline constexpr auto kSwitchFailedText = QStringView(u"模板切换失败,请重试!");

class BatchRun : public ShopsRun
{
    Q_OBJECT
public:
    // Each shop is decorated with the template of its edition (templateFor): a theme's basic
    // and professional templates together decorate shops of both editions.
    BatchRun(QList<ShopJob> jobs, QList<BatchTemplate> templates, backup::Store store,
             QObject* parent = nullptr);

    // All parts unless set; before start().
    void setParts(const decoration::Parts& parts) { m_parts = parts; }
    using ShopsRun::setReportsFolder;

    // False, with nothing started, when it has started before, or has no template or no part
    // to write.
    bool start();

signals:
    // A published shop's use report reached the template service.
    void templateUseReported(qint32 templateId);

private:
    QList<BatchTemplate> m_templates;
    backup::Store m_store;
    decoration::Parts m_parts;
};

} // namespace shops
