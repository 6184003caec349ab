/*
 * Builds the sandbox's fixed template catalogue and the material served for it. classes() holds
 * three template classes, each with three themes, a notice, a promise and a category tree.
 * buildCatalogue() expands them over both editions into 18 TemplateSpec entries with ids, names
 * and derived counts. The content functions turn one TemplateSpec into HTML blocks or comma-joined
 * JSON category items, and skinAccent maps a skin value to a colour. The picture functions paint
 * PNGs one at a time under a shared mutex, and drawText skips all text unless the application is a
 * QGuiApplication, so pictures made without one carry only shapes and colours.
 */
#include "sandbox/catalogue.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

using namespace Qt::StringLiterals;

namespace sandbox {

// Maps the 1-based class number used in TemplateSpec::templateClass to its display name; any value
// outside 1 to 3, including 0, gives an empty string.
QString templateClassName(int templateClass)
{
    switch (templateClass) {
    case 1:
        return u"虚拟充值"_s;
    case 2:
        return u"软件销售"_s;
    case 3:
        return u"实物分销"_s;
    default:
        return {};
    }
}

namespace {

// One visual variant inside a class: the theme and slogan text, the skin value, the background as
// hex digits without '#', and the accent as '#rrggbb'. The pointers refer to string literals, so
// they stay valid for the whole program.
struct Theme
{
    const char16_t* theme;
    const char16_t* slogan;
    const char* skinValue;
    const char* skinColor;
    const char* accent;
};

// Everything shared by one template class: themes[n] gives the n-th template of each edition,
// while notice, promise and categories are the same for all six templates of the class.
struct ClassData
{
    Theme themes[3];
    const char16_t* notice;
    const char16_t* promise;
    QList<CategorySpec> categories;
};

// Returns a fresh list on each call, and its order fixes the class numbers, with entry 0 being
// class 1. Each promise holds three items separated by ' | ', which professionalContent2 splits
// into three table cells.
QList<ClassData> classes()
{
    return {
        {{{u"极速充值", u"秒到账 · 全网最低价", "red", "FDF1F0", "#d93a3a"},
          {u"点卡专营", u"正规渠道 · 即买即用", "blue", "EEF3FC", "#2d6cdf"},
          {u"话费快充", u"三网通用 · 24小时自动充值", "orange", "FFF4E8", "#f07c1b"}},
         u"本店所有充值均为自动发货，付款后1-10分钟到账。如遇高峰期稍有延迟，请耐心等待。",
         u"正规渠道 | 自动发货 | 不到账全额退款",
         {{u"话费充值"_s, {u"移动话费"_s, u"联通话费"_s, u"电信话费"_s}},
          {u"游戏点卡"_s, {u"网易一卡通"_s, u"盛大点卡"_s}},
          {u"QQ专区"_s, {}}}},
        {{{u"软件商城", u"正版授权 · 终身升级", "green", "E9F6F5", "#14908c"},
          {u"正版软件", u"官方授权 · 放心使用", "purple", "F3EEFB", "#7446c2"},
          {u"数码下载", u"即买即下 · 极速发货", "black", "F1F2F4", "#4a5563"}},
         u"购买后请在“已买到的宝贝”中查看激活码和下载地址，安装遇到问题请联系在线客服。",
         u"官方授权 | 激活保障 | 免费远程安装",
         {{u"办公软件"_s, {u"文字处理"_s, u"表格工具"_s}},
          {u"安全杀毒"_s, {}},
          {u"设计软件"_s, {}},
          {u"教育学习"_s, {}}}},
        {{{u"分销旗舰", u"厂家直供 · 一件代发", "green", "EEF7EC", "#3c9a3c"},
          {u"精品百货", u"品质生活 · 天天特价", "pink", "FCEEF4", "#d6457f"},
          {u"家居生活", u"温馨到家 · 满百包邮", "brown", "F7F1EA", "#9a6a3a"}},
         u"本店为品牌授权分销店，所有商品均由厂家直接发货，下单后48小时内发出。",
         u"正品保障 | 七天无理由退换 | 满99元包邮",
         {{u"服装鞋包"_s, {u"女装"_s, u"男装"_s}},
          {u"家居日用"_s, {}},
          {u"美食特产"_s, {}},
          {u"数码配件"_s, {}}}},
    };
}

} // namespace

// Loops over class, then edition, then theme. The list order is therefore class 1 basic themes,
// class 1 professional themes, class 2 basic, and so on, giving 3 × 2 × 3 = 18 entries.
QList<TemplateSpec> buildCatalogue()
{
    QList<TemplateSpec> out;
    const QList<ClassData> data = classes();
    for (int c = 0; c < data.size(); ++c) {
        for (const Edition edition : {Edition::Basic, Edition::Professional}) {
            for (int n = 0; n < 3; ++n) {
                const Theme& th = data[c].themes[n];
                TemplateSpec t;
                t.templateClass = c + 1;
                t.edition = edition;
                // 101-103 basic, 111-113 professional of class 1, and so on.
                t.id = (c + 1) * 100 + (edition == Edition::Professional ? 10 : 0) + n + 1;
                t.theme = QString::fromUtf16(th.theme);
                t.name = t.theme + (edition == Edition::Basic ? u"(基础版)"_s : u"(专业版)"_s);
                t.slogan = QString::fromUtf16(th.slogan);
                t.skinValue = QString::fromLatin1(th.skinValue);
                t.skinColor = QString::fromLatin1(th.skinColor);
                t.accent = QString::fromLatin1(th.accent);
                t.notice = QString::fromUtf16(data[c].notice);
                t.promise = QString::fromUtf16(data[c].promise);
                t.categories = data[c].categories;
                // The on-line day and the use count are both derived from the id alone, so every
                // run produces the same catalogue; the day is a fixed start plus three days per
                // id.
                t.onTime = QDate(2011, 3, 1).addDays(t.id * 3);
                // For id 101: 101 × 37 = 3737, and 3737 % 500 = 237, plus 20 gives 257. Results
                // always lie between 20 and 519.
                t.useCount = (t.id * 37) % 500 + 20;
                out.append(t);
            }
        }
    }
    return out;
}

// The announcement block of a professional template: %1 is the accent used for the border and the
// heading, %2 the theme and %3 the class notice.
QString professionalContent1(const TemplateSpec& t)
{
    return uR"(<div style="border:2px solid %1;background:#fff;padding:12px 16px;">)"
           uR"(<h3 style="margin:0 0 8px;color:%1;font-size:18px;">%2 · 店铺公告</h3>)"
           uR"(<p style="margin:0;line-height:1.7;color:#333;">%3</p></div>)"_s.arg(t.accent, t.theme,
                                                                                    t.notice);
}

QString professionalContent2(const TemplateSpec& t)
{
    QString cells;
    // Splitting on ' | ' yields one cell per promise item, three for every class, which is why
    // each cell takes 33% of the width.
    for (const QString& item : t.promise.split(u" | "_s))
        cells +=
            uR"(<td style="width:33%;text-align:center;padding:10px;color:#fff;font-weight:bold;">%1</td>)"_s
                .arg(item);
    return uR"(<table style="width:100%;border-collapse:collapse;background:%1;"><tr>%2</tr></table>)"_s.arg(
        t.accent, cells);
}

// The basic edition's single block. The multi-argument arg() fills %1 to %4 in one pass, so the
// accent appears three times and demoShopUrl becomes the link target.
QString basicContent(const TemplateSpec& t, const QString& demoShopUrl)
{
    return uR"(<div style="border:1px solid %1;background:#fff;padding:10px;">)"
           uR"(<h3 style="margin:0 0 6px;color:%1;">%2</h3><p style="margin:0 0 6px;">%3</p>)"
           uR"(<a href="%4" style="color:%1;">进入店铺首页 &gt;&gt;</a></div>)"_s.arg(t.accent, t.slogan,
                                                                                      t.notice, demoShopUrl);
}

// Builds one compact JSON object per top category, with an empty children array when it has none,
// and joins the objects with commas but no brackets. No categories gives an empty string.
QString categoryItems(const TemplateSpec& t)
{
    QStringList items;
    for (const CategorySpec& c : t.categories) {
        QJsonObject o{{u"name"_s, c.name}};
        QJsonArray children;
        for (const QString& child : c.children)
            children.append(QJsonObject{{u"name"_s, child}});
        o.insert(u"children"_s, children);
        items.append(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    return items.join(u',');
}

// Looks the skin value up by exact, case-sensitive match in a fixed table; an unknown or empty
// value falls back to #ff6600. These colours are separate from TemplateSpec::accent.
QString skinAccent(const QString& skinValue)
{
    static const QList<std::pair<QString, QString>> accents = {
        {u"red"_s, u"#c9302c"_s},   {u"orange"_s, u"#e8731a"_s}, {u"blue"_s, u"#2a6ebb"_s},
        {u"green"_s, u"#2e8b57"_s}, {u"purple"_s, u"#6f42c1"_s}, {u"pink"_s, u"#d63384"_s},
        {u"brown"_s, u"#8b5a2b"_s}, {u"black"_s, u"#333333"_s},
    };
    for (const auto& [name, colour] : accents)
        if (name == skinValue)
            return colour;
    return u"#ff6600"_s;
}

namespace {

// QPainter may paint into images on any thread, but text goes through the font database:
// one picture at a time.
std::mutex g_paintMutex;

// True only when an application object exists and is a QGuiApplication or a subclass of it; with a
// plain QCoreApplication, or with none at all, no text is drawn.
bool canDrawText()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Encodes into an in-memory buffer. The result of save is not checked, so a failed encoding shows
// up as an empty or partial byte array.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sets the font size, the weight and the pen on the painter and leaves them set, so callers that
// draw shapes afterwards set their own pen first. The size is rounded and held at 1 pixel or more,
// because QFont does not accept a pixel size below 1.
void drawText(QPainter& p, const QRectF& r, int flags, const QString& text, qreal pixelSize,
              const QColor& colour, bool bold = false)
{
    if (!canDrawText())
        return;
    QFont f = p.font();
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setBold(bold);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, flags, text);
}

// A shop page in miniature: sign, navigation, custom areas, categories, items, footer.
void paintShop(QPainter& p, const QRectF& r, const TemplateSpec& t)
{
    const QColor accent(t.accent);
    // skinColor holds only hex digits, so '#' is prefixed to make a colour name that QColor can
    // parse.
    const QColor bg(u'#' + t.skinColor);
    const qreal u = r.width() / 100.0; // one unit = 1% of the width
    p.fillRect(r, bg);

    // The layout is measured in width units: at 300 px wide u is 3, so the sign is 48 px high, the
    // navigation bar 18 px and the footer 24 px.
    QRectF sign(r.left(), r.top(), r.width(), 16 * u);
    QLinearGradient g(sign.topLeft(), sign.topRight());
    g.setColorAt(0, accent);
    g.setColorAt(1, accent.lighter(140));
    p.fillRect(sign, g);
    // The theme sits in the upper part of the sign (bottom trimmed by 5u) and the slogan in the
    // lower part (top moved down by 8u).
    drawText(p, sign.adjusted(4 * u, 0, 0, -5 * u), Qt::AlignLeft | Qt::AlignVCenter, t.theme, 6 * u,
             Qt::white, true);
    drawText(p, sign.adjusted(4 * u, 8 * u, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, t.slogan, 3.2 * u,
             Qt::white);

    QRectF nav(r.left(), sign.bottom(), r.width(), 6 * u);
    p.fillRect(nav, accent.darker(130));
    QString navText = u"首页"_s;
    for (const CategorySpec& c : t.categories)
        navText += u"   "_s + c.name;
    drawText(p, nav.adjusted(3 * u, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, navText, 3 * u, Qt::white);

    qreal y = nav.bottom() + 3 * u;
    const qreal pad = 3 * u;
    // Draws one custom-area box at the running y and moves y past it plus a 2u gap. The blocks
    // therefore stack in call order, and the side column starts below the last one.
    auto block = [&](qreal height, const QString& title, bool filled) {
        QRectF b(r.left() + pad, y, r.width() - 2 * pad, height);
        // The pen is set here because drawText leaves its text colour behind as the pen.
        p.setPen(QPen(accent, std::max<qreal>(1, 0.5 * u)));
        p.setBrush(filled ? QBrush(accent) : QBrush(Qt::white));
        p.drawRect(b);
        drawText(p, b.adjusted(2 * u, 0, -2 * u, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                 title, 3 * u, filled ? Qt::white : accent, true);
        y = b.bottom() + 2 * u;
    };
    // Professional templates show two areas, the announcement and the filled promise bar; basic
    // ones show a single slogan block. This mirrors professionalContent1/2 and basicContent.
    if (t.edition == Edition::Professional) {
        block(12 * u, t.theme + u" · 店铺公告"_s, false);
        block(7 * u, t.promise, true);
    } else {
        block(14 * u, t.slogan + u"  进入店铺首页 >>"_s, false);
    }

    // Side column with the categories, item grid on the right.
    const QRectF side(r.left() + pad, y, 24 * u, r.bottom() - y - 10 * u);
    // No pen again, since the last drawText left a coloured pen.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(side);
    p.fillRect(QRectF(side.left(), side.top(), side.width(), 5 * u), accent);
    drawText(p, QRectF(side.left(), side.top(), side.width(), 5 * u), Qt::AlignCenter, u"宝贝分类"_s, 2.8 * u,
             Qt::white, true);
    // Each top category takes 4.2u and each of its children 3.6u, with the children indented by
    // 4u.
    qreal cy = side.top() + 6 * u;
    for (const CategorySpec& c : t.categories) {
        drawText(p, QRectF(side.left() + 1.5 * u, cy, side.width(), 4 * u), Qt::AlignLeft | Qt::AlignVCenter,
                 u"▪ "_s + c.name, 2.6 * u, accent.darker(150));
        cy += 4.2 * u;
        for (const QString& child : c.children) {
            drawText(p, QRectF(side.left() + 4 * u, cy, side.width(), 3.6 * u),
                     Qt::AlignLeft | Qt::AlignVCenter, child, 2.3 * u, Qt::darkGray);
            cy += 3.6 * u;
        }
    }
    const qreal gx = side.right() + 2 * u;
    const qreal gw = r.right() - pad - gx;
    // Three columns share the width to the right of the side column, with two 1u gaps. At 300 px
    // wide, gx is 87, gw is 204, and each cell is 66 px wide and 82.5 px high.
    const qreal cell = (gw - 2 * u) / 3;
    for (int i = 0; i < 9; ++i) {
        const QRectF item(gx + (i % 3) * (cell + u), y + (i / 3) * (cell * 1.25 + u), cell, cell * 1.25);
        // Items are placed row by row, so the first one that would pass the side column's bottom
        // ends the grid and leaves out the later rows; prices run 10, 15 … 50.
        if (item.bottom() > side.bottom())
            break;
        p.fillRect(item, Qt::white);
        p.fillRect(item.adjusted(u, u, -u, -cell * 0.3), accent.lighter(170));
        drawText(p, QRectF(item.left(), item.bottom() - cell * 0.3, item.width(), cell * 0.3),
                 Qt::AlignCenter, u"¥ %1.00"_s.arg(10 + i * 5), 2.6 * u, accent, true);
    }

    // The footer takes the last 8u; the side column stops 10u above the bottom, which leaves a 2u
    // gap.
    const QRectF foot(r.left(), r.bottom() - 8 * u, r.width(), 8 * u);
    p.fillRect(foot, accent.darker(160));
    drawText(p, foot, Qt::AlignCenter, editionText(t.edition) + u"模板 · "_s + t.name, 2.8 * u, Qt::white);
}

} // namespace

// Holds the paint mutex for the whole picture. The image is filled white first because a new
// Format_RGB32 image starts with undefined pixels.
QByteArray templatePicture(const TemplateSpec& t, QSize size)
{
    std::lock_guard lock(g_paintMutex);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintShop(p, QRectF(QPointF(0, 0), QSizeF(size)), t);
    p.end();
    return png(image);
}

// A 950 × 120 sign. The diagonal gradient covers the whole image, so no white fill is needed, and
// six translucent circles of growing radius alternate between two heights on the right.
QByteArray bannerPicture(const TemplateSpec& t)
{
    std::lock_guard lock(g_paintMutex);
    QImage image(950, 120, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(t.accent);
    QLinearGradient g(0, 0, 950, 120);
    g.setColorAt(0, accent.darker(115));
    g.setColorAt(1, accent.lighter(150));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(QPointF(620 + i * 60, 20 + (i % 2) * 70), 40 + i * 6, 40 + i * 6);
    drawText(p, QRectF(40, 14, 700, 60), Qt::AlignLeft | Qt::AlignVCenter, t.theme, 44, Qt::white, true);
    drawText(p, QRectF(42, 72, 700, 34), Qt::AlignLeft | Qt::AlignVCenter, t.slogan, 20, Qt::white);
    drawText(p, QRectF(700, 80, 220, 30), Qt::AlignRight | Qt::AlignVCenter, editionText(t.edition), 16,
             QColor(255, 255, 255, 200));
    p.end();
    return png(image);
}

// A fixed advertising picture that uses no template. Like the others, it is drawn under the mutex
// and loses its text without a QGuiApplication.
QByteArray customTemplatePicture()
{
    std::lock_guard lock(g_paintMutex);
    QImage image(384, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 600);
    g.setColorAt(0, QColor(u"#ff7a18"_s));
    g.setColorAt(1, QColor(u"#af002d"_s));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 120), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(24, 24, 336, 552), 16, 16);
    drawText(p, QRectF(24, 120, 336, 80), Qt::AlignCenter, u"定制专属模板"_s, 40, Qt::white, true);
    drawText(p, QRectF(24, 210, 336, 120), Qt::AlignCenter | Qt::TextWordWrap,
             u"设计师一对一服务\n店招 · 配色 · 自定义区 · 宝贝分类\n一键装修到您的店铺"_s, 18, Qt::white);
    drawText(p, QRectF(24, 470, 336, 40), Qt::AlignCenter, u"Ordalo 模板服务"_s, 18,
             QColor(255, 255, 255, 210));
    p.end();
    return png(image);
}

} // namespace sandbox
