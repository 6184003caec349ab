#include "toolkit/desktop.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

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
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http"_L1 && scheme != "https"_L1))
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
