#pragma once

#include "catalogue/templatedetail.h"
#include "decoration/sequence.h"
#include "login/shopsession.h"
#include "toolkit/reentry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>

class QWidget;

// The click on "开始装修": checks, the template switch of professional shops, and the
// request sequence, for the shop of a session. While a run is under way its inputs are locked
// and a busy pointer shows; a click that arrives meanwhile (requests keep window events
// running) starts nothing. Its texts go out through progressChanged; the window shows them.
class Decorator : public QObject
{
    Q_OBJECT
public:
    // The chosen template, read once at the click; nothing while a newer choice is on its
    // way, which refuses the click.
    using ChoiceGetter = std::function<std::optional<TemplateChoice>()>;

    // Whether one of the template classes is chosen.
    using ClassChosen = std::function<bool()>;

    // `window` is where its message boxes show.
    Decorator(QWidget* window, ShopSession& shop, ChoiceGetter templateChoice, ClassChosen classChosen,
              QObject* parent = nullptr);

    // Disabled while a run is under way; each gets back the enabled state it had. The
    // callback is told true at the start and false at the end, for inputs that keep their
    // own state (the catalogue panel's lists).
    void setLockedWhileRunning(const QList<QWidget*>& widgets, std::function<void(bool)> lockInputs = {});

    // What runs after the checks and any template switch, right before the first write (the
    // backup of the shop as it is). Its texts are shown through `progress`.
    using BeforeWritesOutcome = decoration::BeforeWritesOutcome;
    using BeforeWrites =
        std::function<BeforeWritesOutcome(const ShopSession& shop, const decoration::RunInputs& inputs,
                                          const decoration::ProgressFn& progress)>;
    void setBeforeWrites(BeforeWrites hook) { m_beforeWrites = std::move(hook); }

    // A professional shop still on the old template system is moved to the new one, and the
    // seller is asked to click again.
    void Command2Click();
    // "应用所选": the same checks, switch, backup and run, writing only the parts given; after a
    // move to the new template system the parts follow in the same run.
    void applySelected(const decoration::Parts& parts);
    // The inputs a click would run with, read from the window; nothing, after the refusal has
    // been shown, when a check refuses them (not logged in, no template, another edition).
    std::optional<decoration::RunInputs> checkedInputs();
    // Another kind of run that writes to the shop (a restore): `work` runs with the inputs held,
    // the busy pointer shown and cancelRun() reaching it through `cancel`, as for a decoration,
    // and says what it left in the shop's draft. False, with nothing run, while a run is under way.
    bool runHeld(const std::function<decoration::DraftEnd(const std::atomic_bool* cancel)>& work);
    bool isRunning() const { return m_runs.active(); }
    // For the window's close: the request under way ends at once and the run stops there,
    // with nothing published. Nothing happens when no run is under way.
    void cancelRun();
    // Takes the last run's text back (a new login, another template), so that no outcome is
    // shown for a shop or a template it does not belong to.
    void clearProgress();

signals:
    void runStarted();
    // A published run's use report reached the template service.
    void templateUseReported(qint32 templateId);
    // Each text of a run, to be shown as it comes.
    void progressChanged(const QString& text);
    // The last text shown is no longer true: a window that still shows it takes it off.
    void progressWithdrawn(const QString& text);
    void runFinished();

private:
    class RunGuard;

    enum class AfterSwitch
    {
        ClickAgain,
        Decorate,
    };
    void run(const decoration::Parts& parts, AfterSwitch afterSwitch);
    // `before`: what the backup already taken for this run said; none, and one is taken.
    void decorate(const decoration::RunInputs& inputs, std::optional<BeforeWritesOutcome> before);
    std::function<bool()> beforeSwitch(const decoration::RunInputs& inputs,
                                       std::optional<BeforeWritesOutcome>* outcome);
    void setProgress(const QString& text);
    void noteDraft(decoration::DraftEnd end);
    QWidget* dialogParent() const;

    QPointer<QWidget> m_window;
    ShopSession& m_shop;
    ChoiceGetter m_templateChoice;
    ClassChosen m_classChosen;
    QList<QPointer<QWidget>> m_lockWidgets;
    std::function<void(bool)> m_lockInputs;
    BeforeWrites m_beforeWrites;
    toolkit::Reentry m_runs;
    std::atomic_bool m_cancel{false};
    QString m_shownText; // the last text of a run
    // The sid of a shop whose switch went through but whose publication or front-page read
    // did not: the next click completes the switch instead of asking for it again.
    QString m_unfinishedSwitchSid;
};
