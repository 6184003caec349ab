/*
 * Reads and writes the schedule book as one versioned JSON file and works out what a schedule
 * still has to do. scheduleJson writes a Schedule using rowJson, templateJson and partsJson for
 * its pieces, and scheduleFrom reads it back with the matching readers. Enum values travel by the
 * names in kPhaseNames, kEditionNames and outcomeName, so an unknown name makes the whole file
 * unreadable. load takes every schedule or none, and a file it cannot read is moved aside.
 * finished and nextDue derive a schedule's progress from its two phase states and whether it has a
 * revert.
 */
#include "shops/schedule.h"

#include "toolkit/log.h"
#include "toolkit/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

// Checked against the file's "format" field, together with kFormatVersion, by readVersionedJson;
// save writes both.
constexpr auto kFormatName = "ordalo-schedules"_L1;
// A schedule of a hundred shops with both runs' rows is some tens of KiB; a larger file is not
// ours.
constexpr qint64 kMaxFileBytes = 8LL << 20;

// The names the file gives to values of the program: a name it does not know makes the file
// unreadable rather than a schedule that means something else.
template <typename E, std::size_t N> struct Names
{
    // Searched in order, so a value or name listed twice resolves to its first pair.
    std::array<std::pair<E, QLatin1StringView>, N> pairs;
    // A value missing from the table gets an empty name; since no name in these tables is empty,
    // from() refuses it when the file is read back.
    QString of(E value) const
    {
        for (const auto& [v, name] : pairs)
            if (v == value)
                return name;
        return {};
    }
    std::optional<E> from(const QString& name) const
    {
        for (const auto& [v, n] : pairs)
            if (n == name)
                return v;
        return std::nullopt;
    }
};

// Running is written as "running", but readBack turns it into Missed when the file is read.
constexpr Names<PhaseState, 5> kPhaseNames{{{{PhaseState::Pending, "pending"_L1},
                                             {PhaseState::Running, "running"_L1},
                                             {PhaseState::Done, "done"_L1},
                                             {PhaseState::Missed, "missed"_L1},
                                             {PhaseState::Declined, "declined"_L1}}}};
constexpr Names<Edition, 4> kEditionNames{{{{Edition::None, "none"_L1},
                                            {Edition::Basic, "basic"_L1},
                                            {Edition::Professional, "professional"_L1},
                                            {Edition::NoShop, "no-shop"_L1}}}};

QString timeText(const QDateTime& t)
{
    // Stored in UTC with milliseconds, so the file reads the same whatever zone the program runs
    // in later; an unset time becomes an empty string, which readTime takes back as unset.
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Empty is no time; anything else must read.
bool readTime(const QJsonObject& o, QLatin1StringView key, QDateTime* out, QString* problem)
{
    // A missing key and a non-string value both give empty text, so they too leave *out untouched
    // as no time.
    const QString text = o.value(key).toString();
    if (text.isEmpty())
        return true;
    *out = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (out->isValid())
        return true;
    *problem = u"%1 is not a time"_s.arg(key);
    return false;
}

QJsonObject rowJson(const Row& r)
{
    return {{u"nick"_s, r.nick},
            {u"edition"_s, kEditionNames.of(r.edition)},
            {u"outcome"_s, outcomeName(r.outcome)},
            {u"step"_s, r.step},
            {u"reason"_s, r.reason},
            {u"backupFile"_s, r.backupFile},
            {u"started"_s, timeText(r.started)},
            {u"ended"_s, timeText(r.ended)}};
}

std::optional<Row> rowFrom(const QJsonValue& v, QString* problem)
{
    // toObject gives an empty object for a non-object, so the lookups are harmless; the isObject
    // test then refuses it with the same message as an unknown edition or outcome.
    const QJsonObject o = v.toObject();
    const std::optional<Edition> edition = kEditionNames.from(o.value("edition"_L1).toString());
    const std::optional<Outcome> outcome = outcomeFromName(o.value("outcome"_L1).toString());
    if (!v.isObject() || !edition || !outcome) {
        *problem = u"a row without an edition or an outcome"_s;
        return std::nullopt;
    }
    Row r;
    // Text fields are taken as they are; a missing or non-string one becomes empty and does not
    // fail the row.
    r.nick = o.value("nick"_L1).toString();
    r.edition = *edition;
    r.outcome = *outcome;
    r.step = o.value("step"_L1).toString();
    r.reason = o.value("reason"_L1).toString();
    r.backupFile = o.value("backupFile"_L1).toString();
    // The start is read first, so when both times fail, problem names only the start.
    if (!readTime(o, "started"_L1, &r.started, problem) || !readTime(o, "ended"_L1, &r.ended, problem))
        return std::nullopt;
    return r;
}

QJsonObject partsJson(const decoration::Parts& p)
{
    return {{u"layout"_s, p.layout},
            {u"colours"_s, p.colours},
            {u"shopSign"_s, p.shopSign},
            {u"customContent"_s, p.customContent},
            {u"categories"_s, p.categories}};
}

// A part that is missing, or is not a boolean, reads as false, meaning not applied; parts never
// make the file unreadable.
decoration::Parts partsFrom(const QJsonObject& o)
{
    decoration::Parts p;
    p.layout = o.value("layout"_L1).toBool();
    p.colours = o.value("colours"_L1).toBool();
    p.shopSign = o.value("shopSign"_L1).toBool();
    p.customContent = o.value("customContent"_L1).toBool();
    p.categories = o.value("categories"_L1).toBool();
    return p;
}

QJsonObject templateJson(const BatchTemplate& t)
{
    const TemplateDetail& d = t.detail;
    return {{u"id"_s, t.id},
            {u"name"_s, t.name},
            {u"detail"_s, QJsonObject{{u"shopversion"_s, d.shopversion},
                                      {u"shopbanner"_s, d.shopbanner},
                                      {u"define9501"_s, d.define9501},
                                      {u"define9502"_s, d.define9502},
                                      {u"define750"_s, d.define750},
                                      {u"shopclassinfo"_s, d.shopclassinfo},
                                      {u"backgroundcolor"_s, d.backgroundcolor},
                                      {u"skincolor"_s, d.skincolor}}}};
}

BatchTemplate templateFrom(const QJsonObject& o)
{
    BatchTemplate t;
    // toInteger gives 0 for a missing or non-integer id, which scheduleProblem treats as no
    // template.
    t.id = qint32(o.value("id"_L1).toInteger());
    t.name = o.value("name"_L1).toString();
    const QJsonObject d = o.value("detail"_L1).toObject();
    t.detail.shopversion = d.value("shopversion"_L1).toString();
    t.detail.shopbanner = d.value("shopbanner"_L1).toString();
    t.detail.define9501 = d.value("define9501"_L1).toString();
    t.detail.define9502 = d.value("define9502"_L1).toString();
    t.detail.define750 = d.value("define750"_L1).toString();
    t.detail.shopclassinfo = d.value("shopclassinfo"_L1).toString();
    t.detail.backgroundcolor = d.value("backgroundcolor"_L1).toString();
    t.detail.skincolor = d.value("skincolor"_L1).toString();
    return t;
}

// Rows are written only for runs that happened; a missing "decorated" or "reverted" key is how a
// shop that was not run or not reverted is read back.
QJsonObject scheduleJson(const Schedule& s)
{
    QJsonArray shops;
    for (const ScheduledShop& shop : s.shops) {
        QJsonObject o{{u"folder"_s, shop.folder}, {u"nick"_s, shop.nick}};
        if (shop.decorated)
            o.insert(u"decorated"_s, rowJson(*shop.decorated));
        if (shop.reverted)
            o.insert(u"reverted"_s, rowJson(*shop.reverted));
        shops.append(o);
    }
    return {{u"id"_s, s.id},
            {u"shops"_s, shops},
            {u"template"_s, templateJson(s.chosen)},
            {u"parts"_s, partsJson(s.parts)},
            {u"startAt"_s, timeText(s.startAt)},
            {u"revertAt"_s, timeText(s.revertAt)},
            {u"start"_s, kPhaseNames.of(s.start)},
            {u"revert"_s, kPhaseNames.of(s.revert)},
            {u"startReport"_s, s.startReport},
            {u"revertReport"_s, s.revertReport},
            {u"loginsCheckedAt"_s, timeText(s.loginsCheckedAt)},
            {u"expiredLogins"_s, QJsonArray::fromStringList(s.expiredLogins)}};
}

// A phase under way when the program ended did not end: it is asked about as one missed.
PhaseState readBack(PhaseState state)
{
    return state == PhaseState::Running ? PhaseState::Missed : state;
}

std::optional<Schedule> scheduleFrom(const QJsonValue& v, QString* problem)
{
    const QJsonObject o = v.toObject();
    Schedule s;
    s.id = o.value("id"_L1).toString();
    const std::optional<PhaseState> start = kPhaseNames.from(o.value("start"_L1).toString());
    const std::optional<PhaseState> revert = kPhaseNames.from(o.value("revert"_L1).toString());
    // Tested after the lookups, so a non-object, which toObject has emptied, fails here with the
    // same message as a missing id or state.
    if (!v.isObject() || s.id.isEmpty() || !start || !revert) {
        *problem = u"a schedule without an id or a state"_s;
        return std::nullopt;
    }
    s.start = readBack(*start);
    s.revert = readBack(*revert);
    for (const QJsonValue& shopValue : o.value("shops"_L1).toArray()) {
        const QJsonObject so = shopValue.toObject();
        ScheduledShop shop;
        shop.folder = so.value("folder"_L1).toString();
        shop.nick = so.value("nick"_L1).toString();
        if (shop.folder.isEmpty()) {
            *problem = u"a scheduled shop without a folder"_s;
            return std::nullopt;
        }
        // Each row is optional, but a row that is present and malformed fails the whole schedule,
        // and rowFrom's own problem text is kept.
        for (const auto& [key, row] :
             {std::pair{"decorated"_L1, &shop.decorated}, std::pair{"reverted"_L1, &shop.reverted}}) {
            if (!so.contains(key))
                continue;
            *row = rowFrom(so.value(key), problem);
            if (!*row)
                return std::nullopt;
        }
        s.shops << shop;
    }
    // Unlike the times below, the template and the parts never fail: absent fields read as zero,
    // empty or false.
    s.chosen = templateFrom(o.value("template"_L1).toObject());
    s.parts = partsFrom(o.value("parts"_L1).toObject());
    if (!readTime(o, "startAt"_L1, &s.startAt, problem) ||
        !readTime(o, "revertAt"_L1, &s.revertAt, problem) ||
        !readTime(o, "loginsCheckedAt"_L1, &s.loginsCheckedAt, problem))
        return std::nullopt;
    // startAt is the one time a schedule must have; an empty revertAt means no revert, and an
    // empty loginsCheckedAt means not checked yet.
    if (!s.startAt.isValid()) {
        *problem = u"a schedule without a start"_s;
        return std::nullopt;
    }
    s.startReport = o.value("startReport"_L1).toString();
    s.revertReport = o.value("revertReport"_L1).toString();
    // A non-string entry becomes an empty nick, not an error.
    for (const QJsonValue& nick : o.value("expiredLogins"_L1).toArray())
        s.expiredLogins << nick.toString();
    return s;
}

bool isOver(PhaseState state)
{
    // Missed is not over, because a missed phase still waits for the seller's answer.
    return state == PhaseState::Done || state == PhaseState::Declined;
}

} // namespace

bool Schedule::finished() const
{
    // A declined start ends the schedule whatever its revert says: a Declined start with a Pending
    // revert is finished, while a Done start with a Missed revert is not.
    return isOver(start) && (!hasRevert() || start == PhaseState::Declined || isOver(revert));
}

QDateTime Schedule::nextDue() const
{
    // The start comes first, even when it was missed long ago; with the start Running and a revert
    // set, the revert's time is given, and with no revert, nothing.
    if (start == PhaseState::Pending || start == PhaseState::Missed)
        return startAt;
    if (!finished() && hasRevert() && !isOver(revert))
        return revertAt;
    return {};
}

QString scheduleProblem(const Schedule& schedule, const QDateTime& now)
{
    // Checks run in this order and only the first problem is returned, so a schedule with no shops
    // and no template reports only the missing shops.
    if (schedule.shops.isEmpty())
        return kNoScheduledShopText.toString();
    if (!schedule.parts.any())
        return kNoScheduledPartText.toString();
    if (schedule.chosen.id == 0)
        return kNoScheduledTemplateText.toString();
    // Comparisons are between instants, and equal counts as not ahead: a start at exactly now, or
    // a revert at exactly the start, is refused.
    if (!schedule.startAt.isValid() || schedule.startAt <= now)
        return kStartNotAheadText.toString();
    if (schedule.hasRevert() && schedule.revertAt <= schedule.startAt)
        return kRevertNotAfterStartText.toString();
    return {};
}

ScheduleBook::ScheduleBook(QString dataFolder) : m_data(std::move(dataFolder)) {}

QString ScheduleBook::filePath() const
{
    return m_data + "/schedules.json"_L1;
}

ScheduleBook::LoadEnd ScheduleBook::load(QString* problem)
{
    // Both lists are emptied first, so no outcome of load leaves schedules from an earlier load in
    // the book.
    m_schedules.clear();
    m_keptAside.clear();
    if (!QFile::exists(filePath()))
        return LoadEnd::NoFile;

    QString why;
    QList<Schedule> schedules;
    const QJsonObject root =
        toolkit::readVersionedJson(filePath(), kFormatName, kFormatVersion, kMaxFileBytes, &why);
    for (const QJsonValue& v : root.value("schedules"_L1).toArray()) {
        // Stops at the first problem, whether it came from readVersionedJson or from an earlier
        // schedule; no later schedule is read.
        if (!why.isEmpty())
            break;
        const std::optional<Schedule> s = scheduleFrom(v, &why);
        // A repeated id makes the whole file unreadable instead of dropping the duplicate, because
        // find, update and remove match on id and would only ever see the first.
        if (s && std::any_of(schedules.cbegin(), schedules.cend(),
                             [&s](const Schedule& k) { return k.id == s->id; }))
            why = u"two schedules share the id %1"_s.arg(s->id);
        else if (s)
            schedules << *s;
    }
    // All or nothing: the book takes the schedules only when every one of them read.
    if (why.isEmpty()) {
        m_schedules = schedules;
        return LoadEnd::Read;
    }

    // Kept for the seller (or whoever helps): the next save must not put an empty list in its
    // place.
    m_keptAside = toolkit::keepAside(filePath());
    // An empty path means the file was not moved; the load still ends KeptAside, with an empty
    // book and keptAsidePath() empty.
    if (m_keptAside.isEmpty())
        qCWarning(lcShops).noquote() << "schedules unreadable and not moved aside";
    qCWarning(lcShops).noquote() << "schedules unreadable:" << why << "- kept as" << m_keptAside;
    if (problem)
        *problem = why;
    return LoadEnd::KeptAside;
}

bool ScheduleBook::save(QString* error) const
{
    QJsonArray schedules;
    for (const Schedule& s : m_schedules)
        schedules.append(scheduleJson(s));
    const QJsonObject root{
        {u"format"_s, kFormatName}, {u"version"_s, kFormatVersion}, {u"schedules"_s, schedules}};
    // Makes the data folder when it is missing; any failure then shows up through writeOwnerFile.
    QDir().mkpath(m_data);
    QString why;
    if (!toolkit::writeOwnerFile(filePath(), QJsonDocument(root).toJson(), &why)) {
        qCWarning(lcShops).noquote() << "schedules not saved:" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

const Schedule* ScheduleBook::find(const QString& id) const
{
    for (const Schedule& s : m_schedules)
        if (s.id == id)
            return &s;
    return nullptr;
}

QString ScheduleBook::add(Schedule schedule)
{
    // Draws 32-bit random numbers until the id is free in the book; for example, 0x1a2b gives
    // "t00001a2b", "t" plus eight lowercase hex digits. Any id the caller set is replaced.
    do
        schedule.id = u"t%1"_s.arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
    while (find(schedule.id));
    m_schedules << schedule;
    return schedule.id;
}

bool ScheduleBook::update(const Schedule& schedule)
{
    for (Schedule& s : m_schedules)
        if (s.id == schedule.id) {
            // The whole schedule is replaced, shops and rows included; an id not in the book
            // changes nothing and gives false.
            s = schedule;
            return true;
        }
    return false;
}

bool ScheduleBook::remove(const QString& id)
{
    // removeIf returns the number removed, so the result is true when any schedule had the id.
    return m_schedules.removeIf([&id](const Schedule& s) { return s.id == id; }) > 0;
}

bool ScheduleBook::anyPending() const
{
    // A schedule that is not finished counts, including one whose phase is Running or Missed.
    return std::any_of(m_schedules.cbegin(), m_schedules.cend(),
                       [](const Schedule& s) { return !s.finished(); });
}

} // namespace shops
