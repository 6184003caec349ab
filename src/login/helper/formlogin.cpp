#include "formlogin.h"

#include "certificatecheck.h"

#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

FormLogin::FormLogin(QWebEngineProfile* profile, const QString& trustedCaFile)
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_trustedCaFile(trustedCaFile)
{
    m_ui.setupUi(this);
    setFixedSize(329, 221);
    // The page is the view's child, so that deleting the window ends its renderer process.
    m_page = new QWebEnginePage(profile, m_ui.WebBrowser1);
    m_ui.WebBrowser1->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &FormLogin::onLoadFinished);
    connect(m_page, &QWebEnginePage::certificateError, this, &FormLogin::onCertificateError);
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

void FormLogin::resume()
{
    m_reading = false;
}

void FormLogin::onLoadFinished(bool ok)
{
    // A page that did not load is no shop page, whatever its address says.
    if (!ok || m_reading || m_finished)
        return;
    emit pageLoaded(m_page->url().toString(QUrl::FullyEncoded));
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
    if (issuedByConfiguredAuthority(chain, error.url().host(), m_trustedCaFile))
        answer.acceptCertificate();
    else
        answer.rejectCertificate();
}

void FormLogin::readPage()
{
    if (m_reading || m_finished)
        return;
    m_reading = true;
    const QString address = m_page->url().toString(QUrl::FullyEncoded);
    // The page's answers arrive later; by then the window may be closed or gone.
    QPointer<FormLogin> self(this);
    m_page->runJavaScript(u"document.documentElement.outerHTML"_s, QWebEngineScript::ApplicationWorld,
                          [self, address](const QVariant& html) {
                              if (!self || self->m_finished)
                                  return;
                              // No text (the document went away meanwhile): no page to read; the next load is
                              // reported again.
                              if (html.typeId() != QMetaType::QString) {
                                  self->m_reading = false;
                                  return;
                              }
                              const QString pageText = html.toString();
                              self->m_page->runJavaScript(
                                  u"(document.getElementById('J_TokenField') || {}).value"_s,
                                  QWebEngineScript::ApplicationWorld,
                                  [self, address, pageText](const QVariant& value) {
                                      if (!self || self->m_finished)
                                          return;
                                      std::optional<QString> token;
                                      if (value.typeId() == QMetaType::QString)
                                          token = value.toString();
                                      emit self->pageRead(address, pageText, token);
                                  });
                          });
}
