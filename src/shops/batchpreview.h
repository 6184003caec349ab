#pragma once

#include "backup/backupfile.h"
#include "backup/changes.h"
#include "decoration/sequence.h"
#include "shops/batchrun.h"
#include "shops/shopsrun.h"

#include <QList>
#include <QString>
#include <optional>

// "预览所选店铺": what a template would change in each of several shops, side by side. Each shop
// is read once, with the backup's reads, and nothing is written to it; its row says which parts
// would change, and what was read is kept so that its full preview opens without reading it
// again (ChangesWindow::showRead).
namespace shops {

// A shop as the preview read it.
struct ShopPreview
{
    backup::Backup now;
    backup::ChangePlan plan; // of the template for the shop, as "预览改动" makes it
};

// What a read shop's row says. %1: the parts, e.g. "配色、店招".
inline constexpr auto kWouldChangeText = QStringView(u"将改动：%1");
inline constexpr auto kNothingChangesText = QStringView(u"应用后店铺没有改动");
// Before the above, for a professional shop still on the old template system.
inline constexpr auto kSwitchFirstText = QStringView(u"需先切换到新模板系统（切换会立即发布默认装修）；");
inline constexpr auto kPreviewStoppedText = QStringView(u"已停止");

class BatchPreview : public ShopsRun
{
    Q_OBJECT
public:
    // Each shop is previewed with the template of its edition (templateFor).
    BatchPreview(QList<ShopJob> jobs, QList<BatchTemplate> templates, QObject* parent = nullptr);

    // The parts a run would write; all unless set; before start().
    void setParts(const decoration::Parts& parts) { m_parts = parts; }

    // False, with nothing started, when it has started before, or has no template or no part.
    bool start();

    // The shop as read and its plan; nothing until it has been read, or when it was not
    // (skipped, stopped, unreadable).
    std::optional<ShopPreview> preview(int index) const { return m_previews.value(index); }

private:
    QList<BatchTemplate> m_templates;
    decoration::Parts m_parts;
    QList<std::optional<ShopPreview>> m_previews;
};

} // namespace shops
