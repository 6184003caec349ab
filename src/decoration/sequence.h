#pragma once

#include "catalogue/templatedetail.h"
#include "login/shopsession.h"
#include "site/steps.h"

#include <QString>
#include <atomic>
#include <functional>

// The network stages of one click of "开始装修", after its checks have passed. Each runs
// on the UI thread; the requests keep window events running while they wait.
namespace decoration {

// The parts of a decoration that a run writes; a one-click run writes them all. The layout
// page is read for the module ids whenever the shop sign or the custom content is written.
struct Parts
{
    bool layout = true;
    bool colours = true;
    bool shopSign = true;
    bool customContent = true;
    bool categories = true; // off: the shop's categories are neither read, listed nor deleted
    bool operator==(const Parts&) const = default;
    bool any() const { return layout || colours || shopSign || customContent || categories; }
};

using site::Step;
using site::StepFailure;

// What one run decorates the shop with. The window's inputs are locked during a run, so they
// are read once when it starts.
struct RunInputs
{
    Edition edition = Edition::None; // of the shop, at the click
    TemplateDetail detail;
    qint32 templateId = 0;
    Parts parts;
    // Set by the window's close: the request under way ends and nothing more goes out.
    const std::atomic_bool* cancel = nullptr;
};

// The step at which a run stopped, and why.
struct StepResult
{
    Step step = Step::Layout;
    StepFailure failure = StepFailure::None;
    bool failed() const { return failure != StepFailure::None; }
};

enum class SwitchOutcome
{
    NotDue,   // go on with the decoration
    Switched, // the session holds the new sid and widget ids; the seller clicks again
    Failed,   // the switch answer held no new sid; the session is unchanged
    // A request of the switch failed (see StepResult). Once the switch itself has gone
    // through, the session holds the new sid and finishTemplateSwitch completes the rest.
    StepFailed,
    Declined, // beforeSwitch said no: nothing was written
};

// Professional shops only: moves the shop to the new template system when its layout page
// still offers that move.
// `beforeSwitch`, when given, runs once the offer is seen and before the move; false sends
// nothing more (Declined).
SwitchOutcome switchTemplateIfOffered(ShopSession& shop, StepResult* failed = nullptr,
                                      const std::atomic_bool* cancel = nullptr,
                                      const std::function<bool()>& beforeSwitch = {});
// What follows the move: the switched site published and its header and footer ids read.
SwitchOutcome finishTemplateSwitch(ShopSession& shop, StepResult* failed = nullptr,
                                   const std::atomic_bool* cancel = nullptr);

using ProgressFn = std::function<void(const QString& text)>;

// What a run that writes to the shop left in its draft: the shop-administration pages show
// the draft, customers only what was published last.
enum class DraftEnd
{
    Unchanged,   // nothing written to the draft
    Published,   // the draft was published
    Unpublished, // written to, not published: the admin pages show what customers do not
};

// What a decoration with these parts left in the draft when it stopped at `stop` without
// publishing; a stop without a failure is a publication the site refused. The categories are
// live at once and are no part of the draft. A write whose request went out may have been
// made even when its answer was lost, so the step it stopped at counts as written.
DraftEnd draftEndOfStop(const Parts& parts, const StepResult& stop);
// The shop's draft note after a run that ended so; a run that wrote nothing leaves whatever an
// earlier one left.
void noteDraftEnd(ShopSession& shop, DraftEnd end);

// Put after the text of a run that stops at its publication once the categories are saved:
// the open API's save takes effect at once, whatever the publication does.
inline constexpr QStringView kCategoriesLiveNote = u" 宝贝分类已经生效,其余改动未发布。";

// What runs right before a run's first write (the backup of the shop as it is) says.
struct BeforeWritesOutcome
{
    bool proceed = true; // false: nothing is written
    // Put after the text of a run that then stops without publishing.
    QString noteIfStopped;
    // Told once the writes are over whether they were carried out (published, or the switch
    // done), so that the backup can say so.
    std::function<void(bool carriedOut)> whenDone;
};

// Layout, colours, shop sign, custom content, seller categories, publication, and the use
// report after a publication. Each step's progress text is shown as it starts. The first
// step whose request fails (steps.h) ends the run: nothing after it is sent, its failure
// text is shown (none for a cancelled run) and `failed` says which it was. Returns whether
// the site was published; `useReported` says whether the template service answered the use
// report.
bool runDecorationSequence(const ShopSession& shop, const RunInputs& inputs, const ProgressFn& progress,
                           StepResult* failed = nullptr, bool* useReported = nullptr);

} // namespace decoration
