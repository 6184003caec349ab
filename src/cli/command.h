#pragma once

#include "decoration/sequence.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What the command line was asked to do, read from its arguments; no shop, file or peer is
// touched here.
namespace cli {

enum class Action
{
    Help,
    ListShops,
    Preview,
    Decorate,
    ListBackups,
    Restore,
};

// The process's exit codes, as --help and docs/command-line.md list them.
enum ExitCode : int
{
    kAllDone = 0,
    kSomeNotDone = 1,  // a shop failed or was skipped
    kBadArguments = 2, // the message on standard error starts with "ordalo: "
    kNothingRan = 3,   // no settings, no shops, no such template or backup
    kLoginExpired = 4, // a shop's login has expired: before kSomeNotDone, a person must act on it
};

struct Command
{
    Action action = Action::Help;
    qint32 templateId = 0;   // --decorate, --preview
    QString backup;          // --restore: a path, or a file name in the backup store
    decoration::Parts parts; // all unless --parts names some
    QStringList shops;       // --shop; empty: every shop of the list
    bool json = false;
};

struct Parsed
{
    std::optional<Command> command;
    QString error; // why the arguments were refused, without the "ordalo: "
};

// Whether the arguments (the program's name left out) ask for the command line rather than
// the window: the first of them is an option.
bool wantsCommandLine(const QStringList& arguments);
// The arguments without the program's name.
Parsed parseArguments(const QStringList& arguments);
QString helpText();

// "layout,colours,sign,content,categories" -> Parts; nothing for an empty list or a name
// that is none of these.
std::optional<decoration::Parts> partsFromText(const QString& text);
QStringList partNames(const decoration::Parts& parts); // the names above, in that order

} // namespace cli
