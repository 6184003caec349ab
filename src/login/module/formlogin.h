#pragma once

#include "login/loginmodule.h"
#include "ui_formlogin.h"

#include <QDialog>

class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEnginePage;

// The login window: a small tool window holding the browser on the marketplace's mini
// login page. It captures the shop view page once and closes itself.
class FormLogin : public QDialog
{
    Q_OBJECT
public:
    FormLogin(QWebEngineProfile* profile, loginmodule::LoginSession* session, QWidget* parent);
    ~FormLogin() override;

    void navigate(const QString& address);
    void done(int result) override;

private:
    void onLoadFinished(bool ok);
    void onCertificateError(const QWebEngineCertificateError& error);
    void readShopPage();

    Ui::FormLogin m_ui;
    QWebEnginePage* m_page = nullptr;
    loginmodule::LoginSession* m_session;
    bool m_capturing = false; // one arrival at the shop page makes one capture
    bool m_finished = false;  // closed: nothing may reach the session any more
};
