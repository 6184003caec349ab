#pragma once

#include "backup/backupfile.h"
#include "backup/changes.h"
#include "decoration/sequence.h"
#include "login/shopsession.h"
#include "site/steps.h"

#include <atomic>

// Writing a backup's decoration back into the shop, with the decoration's own request
// builders: layout, colours, shop sign, custom content, categories (the backup's tree saved,
// the current categories deleted), then publication. Each write puts a value in place rather
// than adding one, so a restore that stopped part-way can simply be run again.
namespace backup {

struct RestoreResult
{
    bool published = false;
    site::Step step = site::Step::Layout; // where it stopped, when it did
    site::StepFailure failure = site::StepFailure::None;
    // The backup's categories were saved: live at once, whether or not the rest is published.
    bool categoriesWritten = false;
    // Ticked parts the shop had no module for: not written.
    QList<Shortfall> leftOut;
};

// Runs on the UI thread; the requests keep window events running while they wait. Nothing
// after a failed request goes out, and nothing is published then. Only the parts given are
// written; the shop's other parts are left as they are, and so is what the shop has no module
// for once the layout is in place (named in the result; no save goes out without its module).
RestoreResult restoreBackup(const ShopSession& shop, const Backup& backup,
                            const std::atomic_bool* cancel = nullptr,
                            const decoration::Parts& parts = decoration::Parts());

} // namespace backup
