#pragma once

#include "backup/changes.h"
#include "backup/reader.h"
#include "decoration/sequence.h"
#include "toolkit/reentry.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class ChangesWindow;
}

// "预览改动" and a backup's "查看": the shop's decoration as it is now beside what a template
// or a backup would put in its place, part by part, each with a tick box. It only reads; the
// caller writes the ticked parts once the window has been accepted ("应用所选").
class ChangesWindow : public QDialog
{
    Q_OBJECT
public:
    using PlanOf = std::function<backup::ChangePlan(const backup::Backup& now)>;
    enum class Target
    {
        Template,
        Backup,
    };

    ChangesWindow(const ShopSession& shop, PlanOf planOf, Target target, QWidget* parent = nullptr);
    ~ChangesWindow() override;

    Ui::ChangesWindow& ui() const { return *m_ui; }
    // Reads the shop once (the backup's reads) and shows the plan. Window events keep running
    // while it reads; closing the window ends the read.
    void load();
    // Shows the plan for the shop as `now` holds it, read before (a preview over several
    // shops): nothing is read again.
    void showRead(const backup::Backup& now);
    const std::optional<backup::ChangePlan>& plan() const { return m_plan; }
    // The parts ticked, of those that can be written.
    decoration::Parts parts() const;
    // Ticks the parts given, e.g. the seller's choice of the last preview; a part the target
    // does not hold stays unticked.
    void setParts(const decoration::Parts& parts);

    static constexpr auto kReadingText = backup::kReadingShopText;
    static constexpr auto kUnreadText = backup::kShopUnreadText;
    // "现在" of a part that a run wrote without publishing: the admin pages show the draft.
    static constexpr auto kDraftCaption = QStringView(u"现在（未发布的草稿，顾客看不到）");

protected:
    void reject() override;

private:
    void showPlan(const backup::ChangePlan& plan);
    void applyClick();
    void showCategories();
    void showShortfalls();

    std::unique_ptr<Ui::ChangesWindow> m_ui;
    const ShopSession& m_shop;
    PlanOf m_planOf;
    Target m_target;
    std::optional<backup::ChangePlan> m_plan;
    std::atomic_bool m_cancel{false};
    toolkit::Reentry m_loads;
};
