#pragma once

#include "login/edition.h"

#include <QString>
#include <optional>

namespace decoration {

// What the checks before a decoration read, taken afresh from the window at each click.
struct CheckInputs
{
    QString tbName;                     // TbName caption
    QString shopUrl;                    // ShopUrl caption
    Edition edition = Edition::None;    // of the logged-in shop
    bool templateClassChosen = false;   // one of Option1(1..3) is selected
    QString shopversion;                // of the chosen template: an edition's caption
    bool templateChoicePending = false; // a class list or template detail is on its way
};

// A refused click: shown with the warning icon and an OK button.
struct Refusal
{
    QString message;
    QString title;
    bool operator==(const Refusal&) const = default;
};

// The first check that refuses the click, in their fixed order; nothing when all pass.
std::optional<Refusal> refusalFor(const CheckInputs& inputs);

} // namespace decoration
