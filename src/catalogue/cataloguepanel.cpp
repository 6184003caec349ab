/*
 * Drives the main window's template-service controls: the constructor wires each control's signal
 * to a handler by its 1-based group index, and the handlers fetch from the template service and
 * fill the thumbnails, class lists, preview, date and use count. Each of three parts (recommended
 * list, custom-template page, class list) is marked Reading and then Done or Failed through
 * setPart, which redraws the state label whose link calls retryFailed. Answers that come back
 * after a newer request are dropped, by comparing a saved counter (m_recommendedRead,
 * m_previewChanges) or by a Reentry entry. A class choice fills its list and then runs the
 * template choice once, which sets m_choice for countUse and settledChoice; setInputsLocked
 * freezes these inputs while a decoration runs.
 */
#include "catalogue/cataloguepanel.h"

#include "catalogue/templateservice.h"
#include "download/down.h"
#include "toolkit/desktop.h"
#include "toolkit/log.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Passed with every picture handed to Down::AsyncPic.
const QString kPic = u"Pic"_s;
// Written by recommendedArrived and read by ZxUrlClick, so both must use this same name.
const char* const kTagProperty = "Tag";

// Group member by its index from 1; nullptr for a missing index or an absent control.
template <typename T, std::size_t N> T* member(const std::array<T*, N>& group, int index)
{
    // For a group of two, index 2 gives group[1], while 0 or 3 gives nullptr; an entry left at its
    // default nullptr also gives nullptr.
    return index >= 1 && index <= int(N) ? group[std::size_t(index - 1)] : nullptr;
}

} // namespace

CataloguePanel::CataloguePanel(const CatalogueControls& controls, QObject* parent)
    : QObject(parent), m_controls(controls)
{
    for (int i = 1; i <= 3; ++i) {
        if (QRadioButton* option = member(m_controls.Option1, i)) {
            // The class choice runs when the button becomes selected, by mouse or keyboard.
            connect(option, &QRadioButton::toggled, this, [this, i](bool checked) {
                if (checked)
                    Option1Click(i);
            });
        }
        if (QComboBox* box = member(m_controls.Combo1, i)) {
            // Typed text must not add entries that carry no template.
            box->setInsertPolicy(QComboBox::NoInsert);
            // Only the user's choice: the selection made by the class choice calls the
            // template choice itself, so each selection runs it once.
            connect(box, &QComboBox::activated, this, [this, i] { Combo1Click(i); });
        }
    }
    for (int i = 1; i <= 2; ++i) {
        if (Down* pic = member(m_controls.ZxPic, i))
            connect(pic, &Down::focused, this, [this, i] { ZxPicFocus(i); });
        if (QPushButton* url = member(m_controls.ZxUrl, i))
            connect(url, &QPushButton::clicked, this, [this, i] { ZxUrlClick(i); });
    }
    if (m_controls.Preview)
        connect(m_controls.Preview, &Down::focused, this, &CataloguePanel::PreviewFocus);
    if (m_controls.Command7)
        connect(m_controls.Command7, &QPushButton::clicked, this, &CataloguePanel::Command7Click);
    if (m_controls.State) {
        m_controls.State->setTextFormat(Qt::RichText);
        // By mouse only: the Tab key keeps its way through the window's controls.
        m_controls.State->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(m_controls.State, &QLabel::linkActivated, this, [this] { retryFailed(); });
    }
}

void CataloguePanel::load()
{
    // The counter goes up before the request, and the callback compares it with the captured
    // number: if load takes 1 and Command7Click then takes 2, the answer for 1 that arrives later
    // is ignored.
    const quint64 read = ++m_recommendedRead;
    setPart(Part::Recommended, PartState::Reading);
    const bool recommendedStarted = FetchRecommendedTemplatesInBackground(
        this, [this, read](const QList<RecommendedTemplate>& records, const HttpOutcome& outcome) {
            if (read == m_recommendedRead)
                recommendedArrived(records, outcome);
        });
    // A read that never started gets no answer, so the part is marked failed at once and the retry
    // link shows.
    if (!recommendedStarted)
        setPart(Part::Recommended, PartState::Failed);

    setPart(Part::CustomPage, PartState::Reading);
    // Saved so that a preview chosen before the picture arrives is not replaced.
    const quint64 previewAt = m_previewChanges;
    const bool customStarted = FetchCustomTemplatePictureInBackground(
        this, [this, previewAt](const QString& picture, const HttpOutcome& outcome) {
            // The part's state is always updated here; only the preview is guarded by the saved
            // count.
            customPictureArrived(picture, outcome, previewAt);
        });
    if (!customStarted)
        setPart(Part::CustomPage, PartState::Failed);
}

void CataloguePanel::retryFailed()
{
    // A click on the link while a retry is already running inside this one does nothing.
    const toolkit::Reentry::Entry retry(m_retries);
    if (retry.nested())
        return;
    // Command7Click reads the list again in the foreground and sets the part's state itself.
    if (m_parts[std::size_t(Part::Recommended)] == PartState::Failed)
        Command7Click();
    if (m_parts[std::size_t(Part::CustomPage)] == PartState::Failed) {
        setPart(Part::CustomPage, PartState::Reading);
        const quint64 previewAt = m_previewChanges;
        HttpOutcome outcome;
        // Unlike load, the retry waits for the page here.
        const QString picture = FetchCustomTemplatePicture(&outcome);
        customPictureArrived(picture, outcome, previewAt);
    }
    // A new list would change what a running decoration reads.
    if (m_parts[std::size_t(Part::ClassList)] == PartState::Failed && !m_locked)
        Option1Click(m_failedClass);
}

bool CataloguePanel::reading() const
{
    // Any part still reading counts, whatever the others hold.
    return std::find(m_parts.cbegin(), m_parts.cend(), PartState::Reading) != m_parts.cend();
}

bool CataloguePanel::failed() const
{
    return std::find(m_parts.cbegin(), m_parts.cend(), PartState::Failed) != m_parts.cend();
}

QString CataloguePanel::readingText()
{
    return u"正在读取模板…"_s;
}

QString CataloguePanel::failedText()
{
    return u"模板读取失败"_s;
}

void CataloguePanel::setPart(Part part, PartState state)
{
    if (state == PartState::Failed) {
        // Indexed by Part, so the order must follow the enum's.
        static constexpr const char* kNames[] = {"the recommended list", "the custom-template page",
                                                 "the class list"};
        qCWarning(lcCatalogue) << "catalogue read failed:" << kNames[std::size_t(part)];
    }
    m_parts[std::size_t(part)] = state;
    showState();
}

void CataloguePanel::showState()
{
    if (!m_controls.State)
        return;
    // Reading takes precedence: while the class list reads, a failed recommended list shows no
    // retry link until that read ends.
    if (reading())
        m_controls.State->setText(readingText().toHtmlEscaped());
    else if (failed())
        m_controls.State->setText(failedText().toHtmlEscaped() + u"，<a href=\"retry\">重试</a>"_s);
    else
        m_controls.State->clear();
}

void CataloguePanel::customPictureArrived(const QString& picture, const HttpOutcome& outcome,
                                          quint64 previewAt)
{
    // The picture is shown even when the page failed, as long as the preview has not changed since
    // the read began.
    setPart(Part::CustomPage, answered(outcome) ? PartState::Done : PartState::Failed);
    // A template chosen meanwhile keeps its preview.
    if (m_controls.Preview && previewAt == m_previewChanges)
        m_controls.Preview->AsyncPic(picture, kPic);
}

void CataloguePanel::Command7Click()
{
    // Shares its counter with load, so this click supersedes a background read still on its way.
    const quint64 read = ++m_recommendedRead;
    setPart(Part::Recommended, PartState::Reading);
    HttpOutcome outcome;
    const QList<RecommendedTemplate> records = FetchRecommendedTemplates(&outcome);
    // Window events run during the request, so a newer read may have started and must keep its
    // result.
    if (read != m_recommendedRead)
        return;
    recommendedArrived(records, outcome);
}

void CataloguePanel::recommendedArrived(const QList<RecommendedTemplate>& records, const HttpOutcome& outcome)
{
    // A failed answer still fills the slots with whatever records came with it.
    setPart(Part::Recommended, answered(outcome) ? PartState::Done : PartState::Failed);
    // Slots without a record in this answer keep what they had.
    for (int i = 1; i <= records.size() && i <= 2; ++i) {
        const RecommendedTemplate& r = records[i - 1];
        if (Down* pic = member(m_controls.ZxPic, i)) {
            pic->setToolTip(r.templatename);
            pic->AsyncPic(r.smallpicture, kPic);
            // The full-size picture waits in the tag until ZxPicFocus shows it in the preview.
            pic->setTag(r.bigpicture);
        }
        if (QPushButton* url = member(m_controls.ZxUrl, i))
            url->setProperty(kTagProperty, r.templateviewurl);
    }
}

void CataloguePanel::ZxPicFocus(int index)
{
    Down* pic = member(m_controls.ZxPic, index);
    if (!pic)
        return;
    // Only the frame of the focused thumbnail is shown.
    for (int i = 1; i <= 2; ++i) {
        if (QFrame* frame = member(m_controls.ZxFrame, i))
            frame->setVisible(i == index);
    }
    if (m_controls.Preview) {
        // Counted so that a custom-template picture still on its way does not cover this one.
        ++m_previewChanges;
        m_controls.Preview->AsyncPic(pic->tag(), kPic);
    }
}

void CataloguePanel::ZxUrlClick(int index)
{
    if (QPushButton* url = member(m_controls.ZxUrl, index))
        openTemplatePage(url->property(kTagProperty).toString());
}

void CataloguePanel::PreviewFocus()
{
    if (m_controls.Preview)
        openTemplatePage(m_controls.Preview->tag());
}

void CataloguePanel::openTemplatePage(const QString& address)
{
    // The address comes from the template service: only web pages go to the desktop's opener,
    // never a file or a program. One the desktop cannot open is reported.
    if (address.left(4) == "http"_L1)
        toolkit::openLink(m_controls.Preview ? m_controls.Preview->window() : nullptr, address);
}

void CataloguePanel::Option1Click(int index)
{
    QComboBox* box = member(m_controls.Combo1, index);
    // Only the chosen class's list is enabled, and none of them while the inputs are locked.
    for (int n = 1; n <= 3; ++n) {
        if (QComboBox* other = member(m_controls.Combo1, n))
            other->setEnabled(n == index && !m_locked);
    }
    if (m_locked)
        m_comboWasEnabled = {index == 1, index == 2, index == 3};

    // The choice is superseded when a later Option1Click starts before this request returns.
    const toolkit::Reentry::Entry choice(m_classChoices);
    setPart(Part::ClassList, PartState::Reading);
    HttpOutcome outcome;
    const QList<TemplateListEntry> entries = FetchTemplateList(index, &outcome);
    // Only the newest choice sets the part's state and the class that a retry will read.
    if (!choice.superseded()) {
        m_failedClass = index;
        setPart(Part::ClassList, answered(outcome) ? PartState::Done : PartState::Failed);
    }
    if (!box)
        return;
    // A superseded list still fills its own class's box; only the selection is skipped.
    box->clear();
    for (const TemplateListEntry& e : entries)
        box->addItem(e.templatename, e.templateid);
    // Another class was chosen while this list was on its way: that choice stands.
    if (choice.superseded() || box->count() == 0)
        return;
    // activated fires only on the user's choice, so the template choice is run here directly,
    // once.
    box->setCurrentIndex(0);
    Combo1Click(index);
}

void CataloguePanel::Combo1Click(int index)
{
    // Ids are 32-bit here, so every entry chooses its own template; an entry without a
    // number carries 0, and no selection keeps the template chosen before.
    qint32 id = m_choice.id;
    if (QComboBox* box = member(m_controls.Combo1, index); box && box->currentIndex() >= 0)
        id = box->currentData().toInt();

    const toolkit::Reentry::Entry choice(m_templateChoices);
    const TemplateDetailAnswer answer = FetchTemplateDetail(id);
    // Neither the choice nor the panes change, so the later choice's result stays.
    if (choice.superseded())
        return; // a later choice has already been applied

    // The id and the detail change together, so they never name two different templates.
    m_choice = {id, answer.detail};
    if (m_controls.Preview) {
        ++m_previewChanges;
        m_controls.Preview->AsyncPic(answer.bigpicture, kPic);
        m_controls.Preview->setTag(answer.templateviewurl);
    }
    if (m_controls.OnTime)
        m_controls.OnTime->setText(formatOnTime(answer.ontime));
    // Kept as text so that countUse can add to it later.
    m_useCount = answer.usecount;
    if (m_controls.UseCount)
        m_controls.UseCount->setText(m_useCount);
}

void CataloguePanel::countUse(qint32 templateId)
{
    // Counts only the template being shown, and only once its detail has arrived.
    if (templateId != m_choice.id || choicePending())
        return;
    // A count the service did not give as a number is shown as it came.
    bool isNumber = false;
    // " 41 " becomes 42; "-3" or text that is not a number leaves the shown count as it is.
    const qlonglong count = m_useCount.trimmed().toLongLong(&isNumber);
    if (!isNumber || count < 0)
        return;
    m_useCount = QString::number(count + 1);
    if (m_controls.UseCount)
        m_controls.UseCount->setText(m_useCount);
}

std::optional<TemplateChoice> CataloguePanel::settledChoice() const
{
    if (choicePending())
        return std::nullopt;
    return m_choice;
}

void CataloguePanel::setInputsLocked(bool locked)
{
    // Locking twice would save the already disabled states and lose the ones to give back.
    if (locked == m_locked)
        return;
    m_locked = locked;
    for (int i = 1; i <= 3; ++i) {
        const auto at = std::size_t(i - 1);
        if (QRadioButton* option = member(m_controls.Option1, i)) {
            // Saved on locking and given back on unlocking.
            if (locked)
                m_optionWasEnabled[at] = option->isEnabled();
            option->setEnabled(locked ? false : m_optionWasEnabled[at]);
        }
        if (QComboBox* box = member(m_controls.Combo1, i)) {
            if (locked)
                m_comboWasEnabled[at] = box->isEnabled();
            box->setEnabled(locked ? false : m_comboWasEnabled[at]);
        }
    }
}
