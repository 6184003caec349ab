#pragma once

#include "ui_formlogin.h"

#include <QDialog>
#include <optional>

class QWebEngineCertificateError;
class QWebEngineProfile;
class QWebEnginePage;

// The login window: a small tool window holding the browser on the marketplace's mini login
// page. It reports each page that loads; the program decides what to read and when to close.
class FormLogin : public QDialog
{
    Q_OBJECT
public:
    FormLogin(QWebEngineProfile* profile, const QString& trustedCaFile);
    ~FormLogin() override;

    void navigate(const QString& address);
    void done(int result) override;
    // Reads the page reported last and answers with pageRead.
    void readPage();
    // The program took nothing from the page: the next load is reported again.
    void resume();
    QWebEnginePage* page() const { return m_page; }

signals:
    void pageLoaded(const QString& address);
    void pageRead(const QString& address, const QString& text, const std::optional<QString>& token);

private:
    void onLoadFinished(bool ok);
    void onCertificateError(const QWebEngineCertificateError& error);

    Ui::FormLogin m_ui;
    QWebEnginePage* m_page = nullptr;
    QString m_trustedCaFile;
    bool m_reading = false;  // one arrival at a page the program reads makes one read
    bool m_finished = false; // closed: nothing more is reported
};
