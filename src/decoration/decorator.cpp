#include "decoration/decorator.h"

#include "decoration/checks.h"
#include "decoration/requests.h"
#include "decoration/sequence.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/reentry.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

using toolkit::MessageBox;

// Holds the lock for one run and gives everything back however the run ends.
class Decorator::RunGuard
{
public:
    explicit RunGuard(Decorator& d) : m_d(d)
    {
        m_run.emplace(m_d.m_runs);
        // Disabling the focused button would hand the focus on down the tab chain, and a
        // picture pane that receives it opens its template page as if clicked. The focus is
        // put aside for the run and given back to the button afterwards.
        if (QWidget* focus = QApplication::focusWidget();
            focus && std::any_of(m_d.m_lockWidgets.cbegin(), m_d.m_lockWidgets.cend(),
                                 [focus](const QPointer<QWidget>& w) { return w == focus; })) {
            m_focus = focus;
            focus->clearFocus();
        }
        for (const QPointer<QWidget>& w : std::as_const(m_d.m_lockWidgets)) {
            if (!w)
                continue;
            m_restore.append({w, w->isEnabled()});
            w->setEnabled(false);
        }
        if (m_d.m_lockInputs)
            m_d.m_lockInputs(true);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        emit m_d.runStarted();
    }

    ~RunGuard()
    {
        QApplication::restoreOverrideCursor();
        if (m_d.m_lockInputs)
            m_d.m_lockInputs(false);
        for (const auto& [w, wasEnabled] : std::as_const(m_restore)) {
            if (w)
                w->setEnabled(wasEnabled);
        }
        if (m_focus && m_focus->isEnabled() && !QApplication::focusWidget())
            m_focus->setFocus(Qt::OtherFocusReason);
        // Over before it is announced, so that whoever hears of the end may start the next run.
        m_run.reset();
        emit m_d.runFinished();
    }

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    Decorator& m_d;
    std::optional<toolkit::Reentry::Entry> m_run;
    QList<std::pair<QPointer<QWidget>, bool>> m_restore;
    QPointer<QWidget> m_focus;
};

Decorator::Decorator(const DecorationControls& controls, ShopContext& shop, ChoiceGetter templateChoice,
                     QObject* parent)
    : QObject(parent), m_controls(controls), m_shop(shop), m_templateChoice(std::move(templateChoice))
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
    applySelected(decoration::Parts());
}

void Decorator::applySelected(const decoration::Parts& parts)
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
        if (inputs.edition == Edition::Professional) {
            if (!m_unfinishedSwitchSid.isEmpty() && m_unfinishedSwitchSid == m_shop.Sid)
                outcome = decoration::finishTemplateSwitch(m_shop, inputs.shopUrl, &switchStep, &m_cancel);
            else
                outcome = decoration::switchTemplateIfOffered(m_shop, inputs.shopUrl, &switchStep, &m_cancel,
                                                              beforeSwitch(inputs));
        }
        if (outcome == decoration::SwitchOutcome::NotDue)
            decorate(inputs);
    }
    const bool switchFailedAfterMove = outcome == decoration::SwitchOutcome::StepFailed &&
                                       (switchStep.step == decoration::Step::SwitchRelease ||
                                        switchStep.step == decoration::Step::FrontPage);
    if (switchFailedAfterMove)
        m_unfinishedSwitchSid = m_shop.Sid;
    else if (outcome != decoration::SwitchOutcome::StepFailed)
        m_unfinishedSwitchSid.clear();

    if (outcome == decoration::SwitchOutcome::StepFailed) {
        // A cancelled run has no text: the window is closing.
        if (const QString text = decoration::failureText(switchStep.step, switchStep.failure);
            !text.isEmpty()) {
            qCWarning(lcDecoration) << "template switch stopped:" << text;
            MessageBox::show(dialogParent(), text, u"提醒"_s, MessageBox::Warning);
        }
    } else if (outcome == decoration::SwitchOutcome::Switched)
        MessageBox::show(dialogParent(), u"模板切换完毕,请重新点击装修按钮进行装修!"_s, u"提示"_s,
                         MessageBox::Information);
    else if (outcome == decoration::SwitchOutcome::Failed) {
        qCWarning(lcDecoration) << "template switch failed: the switch page gave no new sid";
        MessageBox::show(dialogParent(), u"模板切换失败,请重试!"_s, u"提醒"_s, MessageBox::Warning);
    }
}

std::function<bool()> Decorator::beforeSwitch(const decoration::RunInputs& inputs)
{
    if (!m_beforeWrites)
        return {};
    // The move replaces the shop's whole decoration: it is backed up like any other write.
    return [this, inputs] {
        return m_beforeWrites(m_shop, inputs, [this](const QString& text) { setProgress(text); }).proceed &&
               !m_cancel;
    };
}

void Decorator::decorate(const decoration::RunInputs& inputs)
{
    const decoration::ProgressFn progress = [this](const QString& text) { setProgress(text); };
    BeforeWritesOutcome before;
    if (m_beforeWrites) {
        before = m_beforeWrites(m_shop, inputs, progress);
        if (!before.proceed || m_cancel)
            return;
    }
    decoration::StepResult failed;
    const bool published = decoration::runDecorationSequence(m_shop, inputs, progress, &failed);
    if (!published && failed.failure != decoration::StepFailure::Cancelled && !before.noteIfStopped.isEmpty())
        setProgress(m_shownText + before.noteIfStopped);
}

std::optional<decoration::RunInputs> Decorator::checkedInputs()
{
    const auto caption = [](const QLabel* label) { return label ? label->text() : QString(); };
    decoration::RunInputs inputs;
    inputs.edition = m_shop.edition;
    inputs.shopUrl = caption(m_controls.ShopUrl);
    inputs.tbName = caption(m_controls.TbName);
    // The id and the detail come as one value: the use report names the template written.
    const std::optional<TemplateChoice> choice =
        m_templateChoice ? m_templateChoice() : std::optional(TemplateChoice());
    if (choice) {
        inputs.detail = choice->detail;
        inputs.templateId = choice->id;
    }
    inputs.cancel = &m_cancel;

    decoration::CheckInputs check{
        inputs.tbName, inputs.shopUrl, inputs.edition, false, inputs.detail.shopversion, !choice};
    for (const QRadioButton* option : m_controls.Option1)
        check.templateClassChosen = check.templateClassChosen || (option && option->isChecked());

    if (const auto refusal = decoration::refusalFor(check)) {
        qCInfo(lcDecoration).noquote() << "decoration refused:" << refusal->message;
        MessageBox::show(dialogParent(), refusal->message, refusal->title, MessageBox::Warning);
        return std::nullopt;
    }

    return inputs;
}

bool Decorator::runHeld(const std::function<void(const std::atomic_bool* cancel)>& work)
{
    if (m_runs.active())
        return false;
    m_cancel = false;
    RunGuard guard(*this);
    work(&m_cancel);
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
    if (m_controls.ZxProgress && !m_shownText.isEmpty() && m_controls.ZxProgress->text() == m_shownText)
        m_controls.ZxProgress->clear();
    m_shownText.clear();
}

void Decorator::setProgress(const QString& text)
{
    if (m_controls.ZxProgress)
        m_controls.ZxProgress->setText(text);
    m_shownText = text;
    emit progressChanged(text);
}

QWidget* Decorator::dialogParent() const
{
    return m_controls.ZxProgress ? m_controls.ZxProgress->window() : nullptr;
}
