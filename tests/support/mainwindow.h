#pragma once

// The real main window logged in to a sandbox shop with a template chosen, as a seller leaves
// it before "开始装修". Header only: the program's window is in shell, which the library does not
// link; the tests and benchmarks that use this do.
#include "catalogue/cataloguepanel.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/controls.h"
#include "support/sandboxsession.h"

#include <QByteArray>
#include <QComboBox>
#include <QRadioButton>
#include <QString>
#include <QtCore/qtestsupport_core.h>
#include <optional>

namespace testsupport {

// The first template of the edition that the sandbox's catalogue lists.
inline sandbox::TemplateSpec firstTemplate(const sandbox::Sandbox& sb, sandbox::Edition edition)
{
    for (const sandbox::TemplateSpec& t : sb.templates())
        if (t.edition == edition)
            return t;
    qFatal("the sandbox lists no template of edition %d", int(edition));
    return {};
}

// Chooses the template in the window's catalogue as a seller does: its class button, then its
// entry in the class's list. Returns once the window holds the template's detail.
inline sandbox::TemplateSpec chooseTemplate(FormMain& form, const sandbox::TemplateSpec& t)
{
    const QByteArray index = QByteArray::number(t.templateClass);
    auto* option = control<QRadioButton>(form, "Option1_" + index);
    auto* combo = control<QComboBox>(form, "Combo1_" + index);
    // A button already checked reads its list again only when clicked.
    if (option->isChecked())
        form.catalogue().Option1Click(t.templateClass);
    else
        option->setChecked(true);
    const int at = combo->findText(t.name);
    if (at < 0)
        qFatal("the list of class %d holds no %s", t.templateClass, qPrintable(t.name));
    combo->setCurrentIndex(at);
    form.catalogue().Combo1Click(t.templateClass);
    // The detail arrives inside the click unless an earlier choice was still on its way.
    const CataloguePanel& catalogue = form.catalogue();
    if (!QTest::qWaitFor([&] { return !catalogue.choicePending() && catalogue.currentTemplateId() == t.id; },
                         60000))
        qFatal("template %d (%s) was not chosen", t.id, qPrintable(t.name));
    return t;
}

// The account's shop logged in as the login capture leaves the window, then the first
// template of the shop's edition chosen. Ends the run when the account cannot log in.
inline sandbox::TemplateSpec logInAndChoose(sandbox::Sandbox& sb, FormMain& form, const QString& login,
                                            const QString& password)
{
    const std::optional<ShopLogin> shop = logInToShop(sb, login, password);
    if (!shop)
        qFatal("cannot log in as %s", qPrintable(login));
    showLogin(form, *shop);
    return chooseTemplate(form, firstTemplate(sb, sb.shop(shop->shopId)->edition));
}

} // namespace testsupport
