/*
 * Keeps each known shop's login cookies apart. The current shop's cookies live in the program-wide
 * jar. Every other shop's are cached in m_held after a first read from its cookie file, and each
 * change is written back through saveLastingCookies. makeCurrent swaps a shop between the two
 * stores. loggedIn and checkNow record checks in m_checks, with their cookies stripped, and teach
 * the book who each shop is. jobsFor turns those checks into a run's jobs, and keepRunEnds takes a
 * finished run's cookies and sessions back, after which the book is saved.
 */
#include "shops/shoplogins.h"

#include "login/loginhelper.h"
#include "net/cookiejar.h"
#include "toolkit/log.h"

namespace shops {

namespace {

// Every use of the program-wide jar goes through here, so the current shop's cookies have a single
// home.
CookieJar& programJar()
{
    return CookieJar::instance();
}

} // namespace

// The order matters. For the current shop, the program's jar is read even if m_held still has a
// copy. Otherwise the held copy is used, and only on first use the cookie file, whose result is
// then held so the file is read once per shop per run. An unknown folder gives an empty list that
// is not held.
QList<QNetworkCookie> ShopLogins::cookies(const QString& folder)
{
    if (isCurrent(folder))
        return programJar().everyCookie();
    const auto held = m_held.constFind(folder);
    if (held != m_held.constEnd())
        return *held;
    const shopbook::KnownShop* shop = m_book.find(folder);
    if (!shop)
        return {};
    CookieJar jar;
    takeSavedCookies(m_book.cookieFile(*shop), jar);
    const QList<QNetworkCookie> read = jar.everyCookie();
    m_held.insert(folder, read);
    return read;
}

// An unknown folder keeps nothing. For a known one the file is written first. The cookies are then
// inserted one by one into the program's jar without clearing it (current shop), or they replace
// the held list.
void ShopLogins::keep(const QString& folder, const QList<QNetworkCookie>& cookies)
{
    const shopbook::KnownShop* shop = m_book.find(folder);
    if (!shop)
        return;
    CookieJar jar;
    for (const QNetworkCookie& cookie : cookies)
        jar.insertCookie(cookie);
    if (!saveLastingCookies(m_book.cookieFile(*shop), jar))
        qCWarning(lcShops) << "a shop's cookies were not saved";
    if (isCurrent(folder)) {
        for (const QNetworkCookie& cookie : cookies)
            programJar().insertCookie(cookie);
        return;
    }
    m_held.insert(folder, cookies);
}

// The next shop's cookies are read before the book changes, because once the folder is current
// cookies() would read the program's jar instead. If the book cannot be saved, the old current
// folder is put back and no jar is touched.
bool ShopLogins::makeCurrent(const QString& folder, QString* error)
{
    if (!m_book.find(folder))
        return false;
    if (isCurrent(folder))
        return true;
    const QString was = m_book.current();
    const QList<QNetworkCookie> next = cookies(folder);
    m_book.setCurrent(folder);
    if (!m_book.save(error)) {
        m_book.setCurrent(was);
        return false;
    }
    // The outgoing shop's live cookies are held only while it is still in the book; a removed
    // shop's go with the cleared jar.
    if (!was.isEmpty() && m_book.find(was))
        m_held.insert(was, programJar().everyCookie());
    programJar().clear();
    for (const QNetworkCookie& cookie : next)
        programJar().insertCookie(cookie);
    // A held copy would go stale now that the program's jar is this shop's home.
    m_held.remove(folder);
    return true;
}

// A different entry with the same nick as the session is removed first. If it was current, this
// folder takes its place, and true tells the caller the main window's shop changed. Example: with
// A current, logging B in under A's nick removes A, makes B current and returns true.
bool ShopLogins::loggedIn(const QString& folder, const ShopSession& session)
{
    bool tookCurrent = false;
    if (const shopbook::KnownShop* twin = m_book.findByNick(session.nick); twin && twin->folder != folder) {
        const bool twinWasCurrent = isCurrent(twin->folder);
        remove(twin->folder);
        tookCurrent = twinWasCurrent && makeCurrent(folder);
    }
    // A session without a shop is recorded as NoShop, not LoggedIn; a failed save is only logged.
    setCheck(folder,
             {session.hasShop() ? login::LoginState::LoggedIn : login::LoginState::NoShop, session, {}});
    m_book.learn(folder, session);
    QString error;
    if (!m_book.save(&error))
        qCWarning(lcShops).noquote() << "shop list not saved:" << error;
    return tookCurrent;
}

void ShopLogins::setCheck(const QString& folder, const login::LoginCheck& check)
{
    login::LoginCheck kept = check;
    kept.cookies.clear(); // they live in the jars, not twice
    m_checks.insert(folder, kept);
}

// Each folder goes in as Unchecked with its last known session and its present cookies. Results
// are matched to folders by position. A result still Unchecked, such as after a cancel, leaves
// that shop's cookies and check untouched. Only LoggedIn results teach the book, and the save's
// result is not looked at.
void ShopLogins::checkNow(const QStringList& folders, const std::atomic_bool* cancel)
{
    QList<login::LoginCheck> known;
    for (const QString& folder : folders)
        known.append({login::LoginState::Unchecked, m_checks.value(folder).session, cookies(folder)});
    const QList<login::LoginCheck> checks = login::checkLogins(known, cancel);
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const login::LoginCheck& check = checks.at(i);
        if (check.state == login::LoginState::Unchecked)
            continue;
        keep(folders.at(i), check.cookies);
        setCheck(folders.at(i), check);
        if (check.state == login::LoginState::LoggedIn)
            m_book.learn(folders.at(i), check.session);
    }
    m_book.save();
}

// Every folder gets a job, skipped ones included, so jobs line up with folders by index and carry
// their cookies either way.
QList<ShopJob> ShopLogins::jobsFor(const QStringList& folders)
{
    using login::LoginState;
    QList<ShopJob> jobs;
    for (const QString& folder : folders) {
        const login::LoginCheck check = this->check(folder);
        const shopbook::KnownShop* known = m_book.find(folder);
        ShopJob job;
        job.session = check.session;
        switch (check.state) {
        case LoginState::LoggedIn:
            break;
        case LoginState::NoShop:
            job.skipReason = login::loginStateText(check.state);
            break;
        // Unreachable gets the "cannot check" text; Unchecked and NeedsLogin both get the
        // needs-login text.
        case LoginState::Unreachable:
            job.skipReason = kUncheckedText.toString();
            break;
        case LoginState::Unchecked:
        case LoginState::NeedsLogin:
            job.skipReason = kNeedsLoginText.toString();
            break;
        }
        // A failed check may carry no usable session, so the nick and edition come from the book;
        // an unknown folder gets an empty nick and Edition::None.
        if (check.state != LoginState::LoggedIn) {
            job.session.nick = known ? known->nick : QString();
            job.session.edition = known ? known->edition : Edition::None;
        }
        job.cookies = cookies(folder);
        jobs.append(job);
    }
    return jobs;
}

// Rows are matched to folders by position. Shops gone from the book, not ended, never started or
// skipped leave nothing behind. For the rest only the check's session is replaced, so its state
// stays. Example: a Failed row stopped at step S is noted as its outcome text followed by S in
// full-width brackets; any other row is noted as its outcome text alone.
QStringList ShopLogins::keepRunEnds(const QStringList& folders, const ShopsRun& run,
                                    const std::optional<QString>& decoratedWith)
{
    QStringList changed;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString& folder = folders.at(i);
        const ShopEnd end = run.shopEnd(int(i));
        const Row row = run.row(int(i));
        if (!m_book.find(folder) || !end.ended || row.outcome == Outcome::NotStarted ||
            row.outcome == Outcome::Skipped)
            continue;
        keep(folder, end.cookies);
        login::LoginCheck known = check(folder);
        known.session = end.session;
        setCheck(folder, known);
        changed << folder;
        if (!decoratedWith)
            continue;
        m_book.noteDecoration(folder, row.ended, *decoratedWith,
                              row.outcome == Outcome::Failed && !row.step.isEmpty()
                                  ? QStringLiteral("%1（%2）").arg(outcomeText(row.outcome), row.step)
                                  : outcomeText(row.outcome));
    }
    QString error;
    if (!m_book.save(&error))
        qCWarning(lcShops).noquote() << "shop list not saved:" << error;
    return changed;
}

// The book's removal comes first; if it fails, the held cookies and the check stay.
bool ShopLogins::remove(QString folder, QString* error)
{
    const bool wasCurrent = isCurrent(folder);
    if (!m_book.remove(folder, error))
        return false;
    m_held.remove(folder);
    m_checks.remove(folder);
    // The program's jar held the removed shop's login: it must not stay behind unnamed.
    if (wasCurrent)
        programJar().clear();
    return true;
}

} // namespace shops
