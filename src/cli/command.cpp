/*
 * Turns the command line's arguments into one Command or a refusal with its reason, and holds the
 * help text. parseArguments walks the arguments once. An option that takes a value takes the next
 * argument unless that argument starts with two dashes. Exactly one action must be given, and
 * rules that depend on the action are checked after the walk. A table of part names mapped to
 * members of decoration::Parts serves partsFromText and partNames alike, so names read and names
 * written always match in spelling and order.
 */
#include "cli/command.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

using PartFlag = bool decoration::Parts::*;
// Pairs each command-line part name with the Parts member it switches on. The order of the rows is
// the order partNames writes. A new part needs a row here and the array size raised.
constexpr std::array<std::pair<QLatin1StringView, PartFlag>, 5> kParts{{
    {"layout"_L1, &decoration::Parts::layout},
    {"colours"_L1, &decoration::Parts::colours},
    {"sign"_L1, &decoration::Parts::shopSign},
    {"content"_L1, &decoration::Parts::customContent},
    {"categories"_L1, &decoration::Parts::categories},
}};

// Only a base-10 number above 0 is an id. A leading plus sign is refused on its own check, so "+5"
// is no id while "5" is 5. Zero, negatives and numbers past int's range are refused too.
std::optional<qint32> templateIdFrom(const QString& text)
{
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    if (!ok || id <= 0 || text.startsWith(u'+'))
        return std::nullopt;
    return id;
}

} // namespace

bool wantsCommandLine(const QStringList& arguments)
{
    // Only the first argument decides. "--json --help" asks for the command line, "x --help" does
    // not, and no arguments at all ask for the window.
    return !arguments.isEmpty() && arguments.constFirst().startsWith("--"_L1);
}

std::optional<decoration::Parts> partsFromText(const QString& text)
{
    // Every part starts off, so only the named parts end up on. A name given twice just sets its
    // flag twice.
    decoration::Parts parts{false, false, false, false, false};
    // Empty pieces are kept by the split, and an empty piece matches no row. So an empty text, a
    // trailing comma or two commas in a row are all refused.
    const QStringList names = text.split(u',');
    for (const QString& name : names) {
        // Each name is trimmed before comparing, so "layout, sign" works. Matching is
        // case-sensitive, so "Layout" is refused.
        const auto found = std::find_if(kParts.cbegin(), kParts.cend(),
                                        [&name](const auto& p) { return p.first == name.trimmed(); });
        if (found == kParts.cend())
            return std::nullopt;
        // The flag is set through the pointer-to-member stored in the table row.
        parts.*(found->second) = true;
    }
    return parts;
}

QStringList partNames(const decoration::Parts& parts)
{
    QStringList names;
    for (const auto& [name, flag] : kParts)
        if (parts.*flag)
            names << QString(name);
    return names;
}

Parsed parseArguments(const QStringList& arguments)
{
    Command command;
    std::optional<Action> action;
    bool partsGiven = false;
    // A refusal carries no command, only the reason; run prints the reason behind the prefix.
    const auto refuse = [](const QString& why) { return Parsed{std::nullopt, why}; };
    // Returns false once any action is set, so a second action option is refused even when it
    // repeats the first.
    const auto setAction = [&action](Action next) {
        if (action)
            return false;
        action = next;
        return true;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        // The value of an option that takes one: the next argument, which is never an option.
        QString value;
        // Advances i past the value so the loop never reads the value as an option. A next
        // argument starting with two dashes is left as an option, so "--shop --json" is refused
        // rather than naming a shop "--json".
        const auto takeValue = [&]() {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith("--"_L1))
                return false;
            value = arguments.at(++i);
            return true;
        };
        const auto noValue = [&option] { return u"%1 needs a value"_s.arg(option); };
        const auto twoActions = [] {
            return u"give exactly one of --list-shops, --preview, --decorate, "
                   u"--list-backups, --restore, --help"_s;
        };

        if (option == "--help"_L1 || option == "--list-shops"_L1 || option == "--list-backups"_L1) {
            const Action a = option == "--help"_L1         ? Action::Help
                             : option == "--list-shops"_L1 ? Action::ListShops
                                                           : Action::ListBackups;
            if (!setAction(a))
                return refuse(twoActions());
        } else if (option == "--decorate"_L1 || option == "--preview"_L1) {
            // The action is claimed before its value is read. So "--decorate 5 --preview 6" fails
            // on two actions, while "--preview --decorate 5" fails on the missing id.
            if (!setAction(option == "--decorate"_L1 ? Action::Decorate : Action::Preview))
                return refuse(twoActions());
            if (!takeValue())
                return refuse(u"%1 needs a template id"_s.arg(option));
            const std::optional<qint32> id = templateIdFrom(value);
            if (!id)
                return refuse(u"%1: \"%2\" is no template id (a whole number above 0)"_s.arg(option, value));
            command.templateId = *id;
        } else if (option == "--restore"_L1) {
            if (!setAction(Action::Restore))
                return refuse(twoActions());
            // An empty argument is refused here. Under --decorate, an empty value reaches
            // templateIdFrom and fails there instead.
            if (!takeValue() || value.isEmpty())
                return refuse(u"--restore needs a backup file"_s);
            command.backup = value;
        } else if (option == "--parts"_L1) {
            // --parts may appear once; a second use is refused rather than replacing or merging
            // the first list.
            if (partsGiven)
                return refuse(u"--parts is given twice"_s);
            if (!takeValue())
                return refuse(noValue());
            const std::optional<decoration::Parts> parts = partsFromText(value);
            if (!parts)
                return refuse(
                    u"--parts: \"%1\" is not a list of layout, colours, sign, content, categories"_s.arg(
                        value));
            command.parts = *parts;
            partsGiven = true;
        } else if (option == "--shop"_L1) {
            if (!takeValue() || value.isEmpty())
                return refuse(u"--shop needs a shop's nick, or all"_s);
            // Repeated --shop options add up; "all" and duplicates are handled after the loop.
            command.shops << value;
        } else if (option == "--json"_L1) {
            command.json = true;
        } else {
            // Anything else is refused, including a bare word that no option took as its value.
            return refuse(u"unknown option \"%1\" (see --help)"_s.arg(option));
        }
    }

    if (!action)
        return refuse(u"no action: give one of --list-shops, --preview, --decorate, --list-backups, "
                      u"--restore, --help"_s);
    command.action = *action;
    // Checked after the loop because the action may come after --parts. Example: "--parts sign
    // --decorate 7" is accepted.
    if (partsGiven && command.action != Action::Decorate && command.action != Action::Preview &&
        command.action != Action::Restore)
        return refuse(u"--parts goes with --decorate, --preview or --restore"_s);
    // "all" among the nicks is every shop, as no --shop is.
    if (command.shops.contains(u"all"_s))
        command.shops.clear();
    // Runs after "all" is handled. Duplicate nicks are dropped, keeping the first of each, so a
    // shop named twice is run once.
    command.shops.removeDuplicates();
    // On success the error is empty; callers test the command, not the error.
    return {command, QString()};
}

QString helpText()
{
    // The actions, options and exit codes listed here follow parseArguments and ExitCode, so a
    // change to either must change this text too.
    return uR"(Usage: ordalo ACTION [OPTIONS]
Without options ordalo opens its window. With them it runs with no window: the same runs over
several shops as its shop list ("店铺管理"), for a person or the system's scheduler.

Actions (exactly one):
  --list-shops           the shops of the list: nick, edition, login (checked now), last decoration
  --decorate ID          decorate the shops with the template ID (a backup of each is taken first)
  --preview ID           what the template ID would change in each shop; nothing is written
  --list-backups         the shops' backups, newest first
  --restore BACKUP       put one shop back as the backup file BACKUP (a path, or its file name
                         as --list-backups shows it); the shop as it is now is backed up first
  --help                 this text

Options:
  --shop NICK            only this shop (repeatable); none, or "all": every shop of the list
  --parts LIST           with --decorate, --preview, --restore: only these parts, comma-separated
                         from layout,colours,sign,content,categories (default: all)
  --json                 one JSON document on standard output, and nothing else there

Progress goes to standard error, one line per change of a shop's row.
Shops whose login has expired are not logged in again: open the window's shop list for that.

Exit codes:
  0  every shop done
  1  some shop failed or was skipped
  2  bad arguments (the message on standard error starts with "ordalo: ")
  3  nothing could run: no usable ordalo.ini, no shops, no such template or backup
  4  some shop's login has expired (before 1: a person must log in again)

See docs/command-line.md.
)"_s;
}

} // namespace cli
