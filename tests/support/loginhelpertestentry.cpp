// ordalo-login-testable: the shipped login helper's core with the tests' commands beside the
// protocol's, so that tests and benchmarks act as the seller in its window and hear each load
// as it ends. Never installed.
//
// program -> helper                          helper -> program
//   script      {id, code}  run in the page    scriptResult {id, value}
//   load        {address}                      loadFinished {ok, address}  each load, as it ends
//   closeWindow {}          as the seller does renderGone   {}            the page's process died
//   grab        {}          picture the window grabbed      {drawn}

#include "login/helper/helpercore.h"
#include "login/loginhelperprotocol.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;
using loginhelper::message;
using loginhelper::sendToProgram;

namespace {

// Whether a picture holds more than one colour in its middle: a drawn page, not a blank one.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRect middle =
        image.rect().adjusted(image.width() / 8, image.height() / 8, -image.width() / 8, -image.height() / 8);
    const QRgb first = image.pixel(middle.topLeft());
    for (int y = middle.top(); y < middle.bottom(); y += 3)
        for (int x = middle.left(); x < middle.right(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

class TestCommands : public loginhelper::ExtraCommands
{
public:
    void windowMade(QDialog& window, QWebEnginePage& page) override
    {
        m_window = &window;
        m_page = &page;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [p = &page](bool ok) {
            sendToProgram(message(u"loadFinished"_s,
                                  {{u"ok"_s, ok}, {u"address"_s, p->url().toString(QUrl::FullyEncoded)}}));
        });
        QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &page,
                         [] { sendToProgram(message(u"renderGone"_s)); });
    }

    void handle(const QString& type, const QJsonObject& m) override
    {
        // Before the window (or after it), there is no one to act on.
        if (!m_window || !m_page)
            return;
        if (type == "script"_L1) {
            const int id = m.value(u"id"_s).toInt();
            m_page->runJavaScript(m.value(u"code"_s).toString(), [id](const QVariant& value) {
                sendToProgram(message(u"scriptResult"_s,
                                      {{u"id"_s, id}, {u"value"_s, QJsonValue::fromVariant(value)}}));
            });
        } else if (type == "load"_L1) {
            m_page->load(QUrl(m.value(u"address"_s).toString()));
        } else if (type == "closeWindow"_L1) {
            m_window->close();
        } else if (type == "grab"_L1) {
            sendToProgram(message(u"grabbed"_s, {{u"drawn"_s, drawn(m_window->grab().toImage())}}));
        }
    }

private:
    QPointer<QDialog> m_window;
    QPointer<QWebEnginePage> m_page;
};

} // namespace

int main(int argc, char** argv)
{
    TestCommands commands; // the process ends inside helperMain, with it still there
    loginhelper::helperMain(argc, argv, &commands);
}
