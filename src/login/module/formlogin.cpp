#include "formlogin.h"

#include "certificatecheck.h"

#include <QGuiApplication>
#include <QWebEngineCertificateError>
#include <QPointer>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

FormLogin::FormLogin(QWebEngineProfile* profile, loginmodule::LoginSession* session, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_session(session)
{
    m_ui.setupUi(this);
    setFixedSize(329, 221);
    // The page is the view's child, so that deleting the window ends its renderer process.
    m_page = new QWebEnginePage(profile, m_ui.WebBrowser1);
    m_ui.WebBrowser1->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &FormLogin::onLoadFinished);
    connect(m_page, &QWebEnginePage::certificateError, this, &FormLogin::onCertificateError);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

FormLogin::~FormLogin()
{
    m_finished = true;
}

void FormLogin::navigate(const QString& address)
{
    m_page->load(QUrl(address));
}

void FormLogin::done(int result)
{
    m_finished = true;
    QDialog::done(result);
}

void FormLogin::onLoadFinished(bool ok)
{
    // A page that did not load is no shop page, whatever its address says.
    if (!ok || m_capturing || m_finished)
        return;
    switch (m_session->classify(m_page->url().toString(QUrl::FullyEncoded))) {
    case loginmodule::PageKind::ShopView:
        m_capturing = true;
        readShopPage();
        break;
    case loginmodule::PageKind::NoShop:
        m_session->noShop();
        accept();
        break;
    case loginmodule::PageKind::Ignore:
        break;
    }
}

void FormLogin::onCertificateError(const QWebEngineCertificateError& error)
{
    // The engine trusts the system's authorities only; a certificate from the authority the
    // settings name is accepted once it checks out for this host, and any other is refused
    // (the engine's default: the page does not load).
    QList<QByteArray> chain;
    for (const QSslCertificate& c : error.certificateChain())
        chain.append(c.toDer());
    QWebEngineCertificateError answer = error;
    if (issuedByConfiguredAuthority(chain, error.url().host(), m_session->trustedCaFile()))
        answer.acceptCertificate();
    else
        answer.rejectCertificate();
}

void FormLogin::readShopPage()
{
    // The page's answers arrive later; by then the window may be closed or gone.
    QPointer<FormLogin> self(this);
    m_page->runJavaScript(
        u"document.documentElement.outerHTML"_s, QWebEngineScript::ApplicationWorld,
        [self](const QVariant& html) {
            if (!self || self->m_finished)
                return;
            // No text (the document went away meanwhile): no page to capture; the next load
            // is looked at again.
            if (html.typeId() != QMetaType::QString) {
                self->m_capturing = false;
                return;
            }
            const QString pageText = html.toString();
            self->m_page->runJavaScript(u"(document.getElementById('J_TokenField') || {}).value"_s,
                                        QWebEngineScript::ApplicationWorld,
                                        [self, pageText](const QVariant& value) {
                                            if (!self || self->m_finished)
                                                return;
                                            std::optional<QString> token;
                                            if (value.typeId() == QMetaType::QString)
                                                token = value.toString();
                                            // A page without the shop's values leaves the
                                            // earlier login and keeps the window waiting.
                                            if (!self->m_session->capture(pageText, token)) {
                                                self->m_capturing = false;
                                                return;
                                            }
                                            self->accept();
                                        });
        });
}
