/*
 * Opens web addresses and local files through the desktop, or through a function tests install in
 * its place, and shows a warning box when that fails. The warning names the address, or the file
 * in native separators. Web addresses pass net::webAddress first, and an empty result is refused
 * before the desktop or the test function sees it.
 */
#include "toolkit/desktop.h"

#include "net/webaddress.h"
#include "toolkit/messagebox.h"

#include <QDesktopServices>
#include <QDir>

using namespace Qt::StringLiterals;

namespace toolkit {

namespace {
std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> f;
    return f;
}
} // namespace

bool openInBrowser(const QString& address)
{
    // A link as a page writes it ("tpl 1.htm") opens, not dropped; nothing but a web page does.
    const QUrl url = net::webAddress(address);
    if (url.isEmpty())
        return false;
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

QString linkFailureText(const QString& address)
{
    return u"无法打开网页,请把地址复制到浏览器中打开:\n"_s + address;
}

void openLink(QWidget* parent, const QString& address)
{
    if (!openInBrowser(address))
        MessageBox::show(parent, linkFailureText(address), u"提醒"_s, MessageBox::Warning);
}

void openFile(QWidget* parent, const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // Files skip the web-address check: the local file URL goes straight to the test function or
    // the desktop.
    if (!(opener() ? opener()(url) : QDesktopServices::openUrl(url)))
        MessageBox::show(parent, u"无法打开文件,请在文件夹中打开:\n"_s + QDir::toNativeSeparators(path), u"提醒"_s,
                         MessageBox::Warning);
}

void setBrowserOpenerForTesting(std::function<bool(const QUrl&)> f)
{
    opener() = std::move(f);
}

} // namespace toolkit
