#include "toolkit/desktop.h"

#include "net/webaddress.h"

#include <QDesktopServices>

namespace toolkit {

namespace {
std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> f;
    return f;
}
} // namespace

bool openInBrowser(const QString& address)
{
    // A link as a page writes it ("tpl 1.htm") opens, not dropped; nothing but a web page does.
    const QUrl url = net::webAddress(address);
    if (url.isEmpty())
        return false;
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setBrowserOpenerForTesting(std::function<void(const QUrl&)> f)
{
    opener() = std::move(f);
}

} // namespace toolkit
