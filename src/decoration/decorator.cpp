#include "decoration/decorator.h"

#include "decoration/checks.h"
#include "decoration/sequence.h"
#include "toolkit/inputhold.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/reentry.h"

#include <QApplication>
#include <QWidget>
#include <optional>

using namespace Qt::StringLiterals;

using toolkit::MessageBox;

// Holds the inputs for one run and gives everything back however the run ends.
class Decorator::RunGuard
{
public:
    explicit RunGuard(Decorator& d) : m_d(d)
    {
        m_run.emplace(m_d.m_runs);
        QList<QWidget*> widgets;
        for (const QPointer<QWidget>& w : std::as_const(m_d.m_lockWidgets))
            widgets.append(w);
        m_hold.emplace(widgets, m_d.m_lockInputs);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        emit m_d.runStarted();
    }

    ~RunGuard()
    {
        QApplication::restoreOverrideCursor();
        m_hold.reset();
        // Over before it is announced, so that whoever hears of the end may start the next run.
        m_run.reset();
        emit m_d.runFinished();
    }

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    Decorator& m_d;
    std::optional<toolkit::Reentry::Entry> m_run;
    std::optional<toolkit::InputHold> m_hold;
};

Decorator::Decorator(QWidget* window, ShopSession& shop, ChoiceGetter templateChoice, ClassChosen classChosen,
                     QObject* parent)
    : QObject(parent), m_window(window), m_shop(shop), m_templateChoice(std::move(templateChoice)),
      m_classChosen(std::move(classChosen))
{}

void Decorator::setLockedWhileRunning(const QList<QWidget*>& widgets, std::function<void(bool)> lockInputs)
{
    m_lockWidgets.clear();
    for (QWidget* w : widgets)
        m_lockWidgets.append(w);
    m_lockInputs = std::move(lockInputs);
}

void Decorator::Command2Click()
{
    run(decoration::Parts(), AfterSwitch::ClickAgain);
}

void Decorator::applySelected(const decoration::Parts& parts)
{
    // The seller has seen what the move does and chosen the parts: leaving the stripped shop
    // live until a second click would only lengthen the time customers see it.
    run(parts, AfterSwitch::Decorate);
}

void Decorator::run(const decoration::Parts& parts, AfterSwitch afterSwitch)
{
    if (m_runs.active() || !parts.any())
        return;

    std::optional<decoration::RunInputs> checked = checkedInputs();
    if (!checked)
        return;
    decoration::RunInputs inputs = *checked;
    inputs.parts = parts;

    // The switch's message is shown once the run has given the window back, so the box
    // does not sit under a busy pointer.
    auto outcome = decoration::SwitchOutcome::NotDue;
    decoration::StepResult switchStep;
    m_cancel = false;
    {
        RunGuard guard(*this);
        // What the backup before a switch said: the run that follows in the same click is
        // covered by it and takes none of its own.
        std::optional<BeforeWritesOutcome> backedUp;
        if (inputs.edition == Edition::Professional) {
            if (!m_unfinishedSwitchSid.isEmpty() && m_unfinishedSwitchSid == m_shop.Sid)
                outcome = decoration::finishTemplateSwitch(m_shop, &switchStep, &m_cancel);
            else
                outcome = decoration::switchTemplateIfOffered(m_shop, &switchStep, &m_cancel,
                                                              beforeSwitch(inputs, &backedUp));
        }
        if (outcome == decoration::SwitchOutcome::NotDue ||
            (outcome == decoration::SwitchOutcome::Switched && afterSwitch == AfterSwitch::Decorate))
            decorate(inputs, backedUp);
        else if (backedUp && backedUp->whenDone)
            backedUp->whenDone(outcome == decoration::SwitchOutcome::Switched);
    }
    const bool switchFailedAfterMove =
        outcome == decoration::SwitchOutcome::StepFailed &&
        (switchStep.step == site::Step::SwitchRelease || switchStep.step == site::Step::FrontPage);
    if (switchFailedAfterMove)
        m_unfinishedSwitchSid = m_shop.Sid;
    else if (outcome != decoration::SwitchOutcome::StepFailed)
        m_unfinishedSwitchSid.clear();

    if (outcome == decoration::SwitchOutcome::StepFailed) {
        // A cancelled run has no text: the window is closing.
        if (const QString text = site::failureText(switchStep.step, switchStep.failure); !text.isEmpty()) {
            qCWarning(lcDecoration) << "template switch stopped:" << text;
            MessageBox::show(dialogParent(), text, u"提醒"_s, MessageBox::Warning);
        }
    } else if (outcome == decoration::SwitchOutcome::Switched && afterSwitch == AfterSwitch::ClickAgain)
        MessageBox::show(dialogParent(), u"模板切换完毕,请重新点击装修按钮进行装修!"_s, u"提示"_s,
                         MessageBox::Information);
    else if (outcome == decoration::SwitchOutcome::Failed) {
        qCWarning(lcDecoration) << "template switch failed: the switch page gave no new sid";
        MessageBox::show(dialogParent(), u"模板切换失败,请重试!"_s, u"提醒"_s, MessageBox::Warning);
    }
}

std::function<bool()> Decorator::beforeSwitch(const decoration::RunInputs& inputs,
                                              std::optional<BeforeWritesOutcome>* outcome)
{
    if (!m_beforeWrites)
        return {};
    // The move replaces the shop's whole decoration: it is backed up like any other write.
    return [this, inputs, outcome] {
        *outcome = m_beforeWrites(m_shop, inputs, [this](const QString& text) { setProgress(text); });
        if (!(*outcome)->proceed)
            (*outcome)->whenDone = nullptr;
        return (*outcome)->proceed && !m_cancel;
    };
}

void Decorator::decorate(const decoration::RunInputs& inputs, std::optional<BeforeWritesOutcome> before)
{
    const decoration::ProgressFn progress = [this](const QString& text) { setProgress(text); };
    if (!before && m_beforeWrites) {
        before = m_beforeWrites(m_shop, inputs, progress);
        if (!before->proceed || m_cancel)
            return;
    }
    decoration::StepResult failed;
    bool useReported = false;
    const bool published = decoration::runDecorationSequence(m_shop, inputs, progress, &failed, &useReported);
    noteDraft(published ? decoration::DraftEnd::Published : decoration::draftEndOfStop(inputs.parts, failed));
    if (before && before->whenDone)
        before->whenDone(published);
    if (useReported)
        emit templateUseReported(inputs.templateId);
    const QString note = before ? before->noteIfStopped : QString();
    if (!published && failed.failure != site::StepFailure::Cancelled && !note.isEmpty())
        setProgress(m_shownText + note);
}

std::optional<decoration::RunInputs> Decorator::checkedInputs()
{
    decoration::RunInputs inputs;
    inputs.edition = m_shop.edition;
    // The id and the detail come as one value: the use report names the template written.
    const std::optional<TemplateChoice> choice =
        m_templateChoice ? m_templateChoice() : std::optional(TemplateChoice());
    if (choice) {
        inputs.detail = choice->detail;
        inputs.templateId = choice->id;
    }
    inputs.cancel = &m_cancel;

    const decoration::CheckInputs check{m_shop.nick,
                                        m_shop.shopUrl,
                                        inputs.edition,
                                        m_classChosen && m_classChosen(),
                                        inputs.detail.shopversion,
                                        !choice};

    if (const auto refusal = decoration::refusalFor(check)) {
        qCInfo(lcDecoration).noquote() << "decoration refused:" << refusal->message;
        MessageBox::show(dialogParent(), refusal->message, refusal->title, MessageBox::Warning);
        return std::nullopt;
    }

    return inputs;
}

bool Decorator::runHeld(const std::function<decoration::DraftEnd(const std::atomic_bool* cancel)>& work)
{
    if (m_runs.active())
        return false;
    m_cancel = false;
    RunGuard guard(*this);
    noteDraft(work(&m_cancel));
    return true;
}

void Decorator::cancelRun()
{
    if (m_runs.active())
        m_cancel = true;
}

void Decorator::clearProgress()
{
    // The label also shows the updater's texts; only a decoration's own text is taken off.
    if (!m_shownText.isEmpty())
        emit progressWithdrawn(m_shownText);
    m_shownText.clear();
}

void Decorator::setProgress(const QString& text)
{
    m_shownText = text;
    emit progressChanged(text);
}

void Decorator::noteDraft(decoration::DraftEnd end)
{
    decoration::noteDraftEnd(m_shop, end);
}

QWidget* Decorator::dialogParent() const
{
    return m_window ? m_window->window() : nullptr;
}
