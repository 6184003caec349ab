#include "login/logincapture.h"

#include "net/codepage.h"
#include "net/textutil.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kShopViewPath = "/shop/view_shop.htm"_L1;

// The mask is fixed in length so that the copy does not tell how long the token was.
const QString kMask = u"********"_s;

// A token this short would mask ordinary text all over the page; the element's own value
// attribute is masked whatever its length.
constexpr qsizetype kShortestTokenMaskedEverywhere = 6;

// The port an address names, the scheme's own one counting as none.
int explicitPort(const QUrl& url)
{
    const int port = url.port();
    const int schemeDefault = url.scheme() == "https"_L1 ? 443 : 80;
    return port == schemeDefault ? -1 : port;
}

bool isStoreShopView(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1))
        return false;
    const QUrl store(toolkit::settings().store().base(), QUrl::StrictMode);
    // The store's own scheme only: an https store's page over http could come from anyone on
    // the path, with a shop of their choosing.
    return store.isValid() && url.scheme() == store.scheme() && !url.host().isEmpty() &&
           url.host() == store.host() && explicitPort(url) == explicitPort(store) &&
           url.path(QUrl::FullyEncoded) == kShopViewPath;
}

} // namespace

QString shopViewAddress()
{
    return toolkit::settings().store().url(u"/shop/view_shop.htm");
}

LoginPageKind classifyLoginPage(const QString& address)
{
    if (isStoreShopView(address))
        return LoginPageKind::ShopView;
    if (address == toolkit::settings().store().url(u"/shop/noshop.htm"))
        return LoginPageKind::NoShop;
    return LoginPageKind::Ignore;
}

QString loginAddress()
{
    const toolkit::Settings& s = toolkit::settings();
    QString store = s.store().base();
    store.replace(u':', "%3A"_L1).replace(u'/', "%2F"_L1);
    return s.login().url("/member/login.jhtml?style=mini&TPL_redirect_url="_L1 + store +
                         "%2Fshop%2Fview_shop.htm"_L1);
}

ShopPageReads readShopPage(const QString& page)
{
    ShopPageReads r;
    r.siteCategory = TextBetween(page, u"siteCategory="_s, u";"_s);
    r.sid = TextBetween(page, u"siteInstanceId="_s, u";"_s);
    r.pageId = TextBetween(page, u"pageId="_s, u";"_s);
    r.headerWidgetId = TextBetween(page, u"data-componentid=\"23\" data-widgetid=\""_s, u"\">"_s);
    r.footerWidgetId = TextBetween(page, u"data-componentid=\"33\" data-widgetid=\""_s, u"\">"_s);
    r.nickEncoded = TextBetween(page, u"user_nick\": \""_s, u"\","_s);
    r.shopId = TextBetween(page, u"shopId="_s, u";"_s);
    return r;
}

Edition shopEditionFor(const QString& siteCategory)
{
    return siteCategory == "1"_L1 ? Edition::Basic : Edition::Professional;
}

namespace {

// The token field's tag, and its value attribute, however the page quotes it.
const QRegularExpression& tokenTag()
{
    static const QRegularExpression tag(uR"(<\w+\b[^>]*\sid\s*=\s*["']?J_TokenField(?=["'\s/>])[^>]*>)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    return tag;
}

const QRegularExpression& valueAttr()
{
    static const QRegularExpression attr(uR"(\bvalue\s*=\s*("[^"]*"|'[^']*'|[^\s>]*))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    return attr;
}

} // namespace

QString formTokenOf(const QString& pageText)
{
    const QRegularExpressionMatch tag = tokenTag().match(pageText);
    if (!tag.hasMatch())
        return {};
    const QRegularExpressionMatch value = valueAttr().match(tag.captured(0));
    if (!value.hasMatch())
        return {};
    QString v = value.captured(1);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\''))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString maskFormToken(const QString& pageText, const QString& token)
{
    QString copy = pageText;
    const QRegularExpression& tokenTag = ::tokenTag();
    const QRegularExpression& valueAttr = ::valueAttr();
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch tag = tokenTag.match(copy, from);
        if (!tag.hasMatch())
            break;
        QString tagText = tag.captured(0);
        tagText.replace(valueAttr, "value=\""_L1 + kMask + u'"');
        copy.replace(tag.capturedStart(0), tag.capturedLength(0), tagText);
        from = tag.capturedStart(0) + tagText.size();
    }
    // The same value also travels in links and scripts of the page ("_tb_token_=...").
    if (token.size() >= kShortestTokenMaskedEverywhere)
        copy.replace(token, kMask);
    return copy;
}

bool appendTrace(const QString& pageText, const QString& token)
{
    const QByteArray bytes = gbkEncode(maskFormToken(pageText, token) + "\r\n"_L1);
    QFile file(toolkit::programFolder() + "/trace.log"_L1);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Half a page would break the file's one-page-per-capture shape.
        file.resize(before);
        return false;
    }
    return true;
}

bool applyShopCapture(const QString& pageText, const std::optional<QString>& token, ShopSession& context,
                      const LoginControls& controls)
{
    if (!captureLogin(pageText, token, context))
        return false;
    controls.TbName->setText(context.nick);
    controls.ShopUrl->setText(context.shopUrl);
    controls.ShopType->setText(editionCaption(context.edition));

    controls.Command2->setEnabled(true);
    controls.ShopUrl->setEnabled(true);
    controls.WangPu->setVisible(true);
    return true;
}

bool captureLogin(const QString& pageText, const std::optional<QString>& token, ShopSession& session)
{
    // Every shop view page carries its sid; a page at that address without one is an error
    // page or a page that could not be read, and must not wipe a login that works.
    if (readShopPage(pageText).sid.isEmpty())
        return false;
    appendTrace(pageText, token.value_or(QString()));
    return captureShopPage(pageText, token, session);
}

bool captureShopPage(const QString& pageText, const std::optional<QString>& token, ShopSession& context)
{
    const ShopPageReads reads = readShopPage(pageText);
    if (reads.sid.isEmpty())
        return false;
    context.Sid = reads.sid;
    context.PageId = reads.pageId;
    if (token && !token->isEmpty())
        context.TbToken = *token;
    context.HeaderWidgetId = reads.headerWidgetId;
    context.FooterWidgetId = reads.footerWidgetId;
    context.edition = shopEditionFor(reads.siteCategory);

    // The nick names the seller to the open API with this session: one that does not decode
    // is no nick (the decoration then asks for a login), never the earlier seller's.
    const QString nick = Utf8PercentDecode(reads.nickEncoded).value_or(QString());
    // The draft stays as it was for a new login to the same shop.
    if (nick != context.nick || reads.shopId != context.shopId)
        context.unpublishedDraft = false;
    context.nick = nick;
    context.shopId = reads.shopId;
    const toolkit::Settings& s = toolkit::settings();
    context.shopUrl = s.shopAddressPrefix + reads.shopId + s.shopAddressSuffix;
    return true;
}

void showSession(const ShopSession& session, const LoginControls& controls)
{
    controls.TbName->setText(session.nick);
    controls.ShopUrl->setText(session.shopUrl);
    const bool known = session.edition != Edition::None;
    controls.ShopType->setText(known ? editionCaption(session.edition) : QString());
    controls.ShopUrl->setEnabled(session.hasShop());
    controls.WangPu->setVisible(session.hasShop());
    if (session.hasShop())
        controls.Command2->setEnabled(true);
}

void captureNoShop(ShopSession& session)
{
    session.unpublishedDraft = false;
    session.nick.clear();
    session.shopId.clear();
    session.shopUrl.clear();
    session.edition = Edition::NoShop;
}

void applyNoShop(ShopSession& context, const LoginControls& controls)
{
    captureNoShop(context);
    controls.TbName->clear();
    controls.ShopUrl->clear();
    controls.ShopType->setText(editionCaption(context.edition));
}
