// What the login window accepts of a certificate the browser engine refused: only one the
// configured authority issued for the page's host, valid now.
#include "login/helper/certificatecheck.h"
#include "sandbox/tls.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <openssl/ssl.h>
#include <openssl/x509.h>

using namespace Qt::StringLiterals;
using sandbox::CertificateKind;

Q_DECLARE_METATYPE(sandbox::CertificateKind)

namespace {

const QStringList kAddresses = {u"127.0.0.2"_s, u"127.0.0.4"_s};

// Returns the server certificate of the generated material in DER bytes, the form the check is
// handed.
QByteArray serverCertificate(const sandbox::TlsMaterial& tls)
{
    X509* cert = SSL_CTX_get0_certificate(tls.serverContext());
    // The first call, with a null output, only measures the encoding so that the buffer can be
    // sized exactly.
    const int n = i2d_X509(cert, nullptr);
    QByteArray der(n, Qt::Uninitialized);
    // The second call advances the pointer it is given past the written bytes, so it gets this
    // copy rather than der.data() itself.
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    return der;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // Any failed open or short write ends the whole test run at once, not just the current row.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestCertificateCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<CertificateKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("caFile"); // "run", "other run", "none", "missing"
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the run's certificate")
            << CertificateKind::Valid << u"127.0.0.4"_s << u"run"_s << true;
        QTest::newRow("by name") << CertificateKind::Valid << u"localhost"_s << u"run"_s << true;
        QTest::newRow("address it was not made for")
            << CertificateKind::Valid << u"127.0.0.9"_s << u"run"_s << false;
        QTest::newRow("name it was not made for")
            << CertificateKind::Valid << u"login.example.com"_s << u"run"_s << false;
        QTest::newRow("expired") << CertificateKind::Expired << u"127.0.0.4"_s << u"run"_s << false;
        QTest::newRow("for another host")
            << CertificateKind::OtherHost << u"127.0.0.4"_s << u"run"_s << false;
        QTest::newRow("unknown authority")
            << CertificateKind::UnknownAuthority << u"127.0.0.4"_s << u"run"_s << false;
        QTest::newRow("another run's authority")
            << CertificateKind::Valid << u"127.0.0.4"_s << u"other run"_s << false;
        QTest::newRow("no authority configured")
            << CertificateKind::Valid << u"127.0.0.4"_s << u"none"_s << false;
        QTest::newRow("authority file missing")
            << CertificateKind::Valid << u"127.0.0.4"_s << u"missing"_s << false;
    }
    // Each row makes two independent authorities; the certificate checked is always the first
    // one's, so "other run" tests a valid certificate against a foreign authority's file.
    void check()
    {
        QFETCH(CertificateKind, kind);
        QFETCH(QString, host);
        QFETCH(QString, caFile);
        QFETCH(bool, accepted);
        QString error;
        const auto tls = sandbox::TlsMaterial::make(kAddresses, kind, &error);
        QVERIFY2(tls, qPrintable(error));
        const auto other = sandbox::TlsMaterial::make(kAddresses, CertificateKind::Valid, &error);
        QVERIFY2(other, qPrintable(error));
        // Registers the enum as a metatype so that QTest can keep it in a data column; without it
        // the addColumn<CertificateKind> call in check_data does not compile.
        QTemporaryDir dir;
        QString path;
        // For "none" no branch matches and the path stays empty; for "missing" it names a file
        // that is never written.
        if (caFile == "run"_L1)
            path = writeFile(dir, u"ca.pem"_s, tls->caPem());
        else if (caFile == "other run"_L1)
            path = writeFile(dir, u"ca.pem"_s, other->caPem());
        else if (caFile == "missing"_L1)
            path = dir.filePath(u"absent.pem"_s);
        QCOMPARE(issuedByConfiguredAuthority({serverCertificate(*tls)}, host, path), accepted);
    }

    // Expects refusal for an empty chain, for bytes that are not a certificate, and for a good
    // certificate followed by unparsable bytes.
    void garbageIsRefused()
    {
        QString error;
        const auto tls = sandbox::TlsMaterial::make(kAddresses, CertificateKind::Valid, &error);
        QVERIFY2(tls, qPrintable(error));
        QTemporaryDir dir;
        const QString path = writeFile(dir, u"ca.pem"_s, tls->caPem());
        QVERIFY(!issuedByConfiguredAuthority({}, u"127.0.0.4"_s, path));
        QVERIFY(!issuedByConfiguredAuthority({"not a certificate"_ba}, u"127.0.0.4"_s, path));
        QVERIFY(!issuedByConfiguredAuthority({serverCertificate(*tls), "junk"_ba}, u"127.0.0.4"_s, path));
    }
};

// A main without a GUI application, since nothing here shows a widget.
QTEST_GUILESS_MAIN(TestCertificateCheck)
#include "test_certificatecheck.moc"
