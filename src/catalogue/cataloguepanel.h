#pragma once

#include "catalogue/templatedetail.h"
#include "catalogue/templateservice.h"
#include "toolkit/reentry.h"

#include <QObject>
#include <array>
#include <optional>

class Down;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

// The controls of the main window that the catalogue panel drives; indexes are the group
// indexes minus one (Option1(1) is Option1[0]).
struct CatalogueControls
{
    std::array<QRadioButton*, 3> Option1{};
    std::array<QComboBox*, 3> Combo1{};
    std::array<Down*, 2> ZxPic{};
    std::array<QFrame*, 2> ZxFrame{};
    std::array<QPushButton*, 2> ZxUrl{};
    QPushButton* Command7 = nullptr;
    Down* Preview = nullptr;
    QLabel* UseCount = nullptr;
    QLabel* OnTime = nullptr;
    // Says that a list is on its way, or that one failed, with a link that reads it again.
    QLabel* State = nullptr;
};

// Browses the maker's template service: recommended thumbnails, class lists, the chosen
// template's detail and preview. Connects the controls' signals itself: a class button when
// it becomes selected, a list on the user's choice (the class choice selects the first entry
// and runs the template choice once itself), the panes' focused(), the buttons' clicked().
// A ZxUrl button keeps its template page in its "Tag" property.
class CataloguePanel : public QObject
{
    Q_OBJECT
public:
    CataloguePanel(const CatalogueControls& controls, QObject* parent = nullptr);

    // The main window's load: the recommended list and the custom-template page are read at
    // the same time, in the background, and each fills its part when it arrives.
    void load();

    // Reads again what failed: the recommended list, the custom-template page, the list of the
    // chosen class (not while the inputs are locked). The link of the state label runs it.
    void retryFailed();
    // A read of the panel is on its way / has failed and was not read again since.
    bool reading() const;
    bool failed() const;
    static QString readingText();
    static QString failedText();

    // The template applied last: its id and detail change together once the detail arrives,
    // so while a choice is on its way they still name the template chosen before.
    const TemplateChoice& templateChoice() const { return m_choice; }
    const TemplateDetail& templateDetail() const { return m_choice.detail; }
    qint32 currentTemplateId() const { return m_choice.id; }
    // A class list or template detail that will change the choice is still on its way.
    bool choicePending() const
    {
        return m_classChoices.latestUnderWay() || m_templateChoices.latestUnderWay();
    }
    // The choice to decorate with; nothing while a newer one is on its way.
    std::optional<TemplateChoice> settledChoice() const;

    // Group handlers, index from 1 as the controls are numbered.
    void Option1Click(int index);
    void Combo1Click(int index);
    void ZxPicFocus(int index);
    void ZxUrlClick(int index);
    void PreviewFocus();
    void Command7Click();

    // A decoration with this template was published and its use report answered: the count
    // shown goes up by one, as the service now counts it, without reading the detail again.
    // Nothing for another template than the one shown, or while a newer choice is on its way.
    void countUse(qint32 templateId);

    // While a decoration runs, its inputs must not change: the class buttons and lists are
    // disabled, and unlocking gives each back the enabled state it had.
    void setInputsLocked(bool locked);
    bool inputsLocked() const { return m_locked; }

private:
    enum class Part
    {
        Recommended,
        CustomPage,
        ClassList,
    };
    enum class PartState
    {
        Done,
        Reading,
        Failed,
    };

    void openTemplatePage(const QString& address);
    void recommendedArrived(const QList<RecommendedTemplate>& records, const HttpOutcome& outcome);
    void customPictureArrived(const QString& picture, const HttpOutcome& outcome, quint64 previewAt);
    void setPart(Part part, PartState state);
    void showState();

    CatalogueControls m_controls;
    TemplateChoice m_choice;
    QString m_useCount; // the chosen template's, as UseCount shows it

    // Requests keep window events running, so a newer choice can start and end inside an
    // older one; the older answer then arrives last and must not overwrite the newer one.
    toolkit::Reentry m_classChoices;
    toolkit::Reentry m_templateChoices;
    toolkit::Reentry m_retries;
    // The newest read of the recommended list; an older one that ends later is dropped.
    quint64 m_recommendedRead = 0;
    // Changes of the preview pane: the custom-template picture does not cover a choice made
    // while its page was on its way.
    quint64 m_previewChanges = 0;
    std::array<PartState, 3> m_parts{};
    int m_failedClass = 0;

    bool m_locked = false;
    std::array<bool, 3> m_optionWasEnabled{};
    std::array<bool, 3> m_comboWasEnabled{};
};
