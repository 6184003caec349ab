#pragma once

#include "net/http.h"
#include "toolkit/endpoint.h"

#include <QString>

// The steps of a decoration, and how the answer of each is judged. A step whose request got
// no whole answer, an error status or the login page instead of its own page has not been
// done, and nothing after it may go out: the writes change the shop's draft, and publishing
// a draft that misses one of them puts a mix of two decorations on the live shop.
namespace site {

enum class Step
{
    // The template switch of a professional shop.
    SwitchCheck,   // the layout page, read for the switch offer
    Switch,        // the move to the new template system
    SwitchRelease, // the switched shop's site put in front
    FrontPage,     // the front page, for the header and footer ids
                   // The decoration.
    Layout,
    Style,
    WidgetIds,
    ShopSign,
    CustomContent,
    Categories, // the open API's list and the category save
    Publication,
};

enum class StepFailure
{
    None,
    NoAnswer,     // refused, dropped, cut short, timed out
    ErrorStatus,  // 400 or above
    LoginExpired, // the site sent the login page instead
    Cancelled,    // the program is closing
    Untrusted,    // the https peer's certificate was refused: the request never went out
};

// What the step is called in the texts the seller reads, e.g. "装修店招".
QString stepName(Step step);
// The progress text shown while the step is under way, e.g. "正在装修店招".
QString progressText(Step step);

// Whether the request ended on the login site's login page.
bool landedOnLogin(const QString& finalAddress, const toolkit::Endpoint& login);
StepFailure judge(const HttpOutcome& outcome, const toolkit::Endpoint& login);
// An answer of the shop-administration site that says it did not make the change.
bool refusesChange(const QString& answer);

// What the seller reads when the step failed; empty for a cancelled run, which nobody sees.
QString failureText(Step step, StepFailure failure);

} // namespace site
