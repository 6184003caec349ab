#pragma once

#include "catalogue/templatedetail.h"
#include "login/shopcontext.h"

#include <QString>
#include <functional>

// The network stages of one click of "开始装修", after its checks have passed. Each runs
// on the UI thread; the requests keep window events running while they wait.
namespace decoration {

// What one run decorates with. The window's inputs are locked during a run, so they are
// read once when it starts.
struct RunInputs
{
    Edition edition = Edition::None;
    QString shopUrl; // ShopUrl caption
    QString tbName;  // TbName caption, the seller's nick for the open API
    TemplateDetail detail;
    qint32 templateId = 0;
};

enum class SwitchOutcome
{
    NotDue,   // go on with the decoration
    Switched, // ShopContext holds the new sid and widget ids; the seller clicks again
    Failed,   // the switch answer held no new sid; ShopContext is unchanged
};

// Professional shops only: moves the shop to the new template system when its layout page
// still offers that move.
SwitchOutcome switchTemplateIfOffered(ShopContext& shop, const QString& shopUrl);

using ProgressFn = std::function<void(const QString& text)>;

// Layout, colours, shop sign, custom content, seller categories, publication, and the use
// report after a publication. Every step is sent whatever the earlier ones answered; only
// the publication is judged. Returns whether the site was published.
bool runDecorationSequence(const ShopContext& shop, const RunInputs& inputs, const ProgressFn& progress);

// The category step alone: reads the seller's categories through the signed open API and
// saves the template's categories in their place.
void syncSellerCategories(const ShopContext& shop, const RunInputs& inputs);

} // namespace decoration
