/*
 * Tests toolkit::MessageBox in two ways: a real modal box whose button is pressed by a zero-delay
 * timer, and a preset answer that returns at once, records the box and shows nothing. The timer is
 * armed before show() is called, so it fires inside the box's own event loop.
 */
#include "toolkit/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

class TestMessageBox : public QObject
{
    Q_OBJECT

private:
    // Presses the button captioned `caption` in the box that is about to show, and
    // records every caption the box had.
    void pressWhenShown(const QString& caption, QStringList* captions)
    {
        // A zero delay runs this only once show() is spinning the modal loop, when the box is the
        // active modal widget.
        QTimer::singleShot(0, this, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failure here only leaves the lambda; the box then stays open.
            QVERIFY(box);
            for (QAbstractButton* b : box->buttons()) {
                captions->append(b->text());
                // Every caption is recorded before and after the match, so the test can check that
                // the pressed caption was really offered.
                if (b->text() == caption)
                    b->click();
            }
        });
    }

private slots:
    void buttonsSpeakChinese_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        // The captions carry an & mnemonic; the OK button has none.
        QTest::newRow("yes") << int(MessageBox::YesNo) << u"是(&Y)"_s << int(MessageBox::AnswerYes);
        QTest::newRow("no") << int(MessageBox::YesNo) << u"否(&N)"_s << int(MessageBox::AnswerNo);
        QTest::newRow("ok") << int(MessageBox::Ok) << u"确定"_s << int(MessageBox::AnswerOk);
    }
    void buttonsSpeakChinese()
    {
        QFETCH(int, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);
        QStringList captions;
        pressWhenShown(press, &captions);
        const auto got = MessageBox::show(nullptr, u"是否要退出系统?"_s, u"询问"_s, MessageBox::Question,
                                          MessageBox::Buttons(buttons));
        QCOMPARE(int(got), answer);
        // This proves the pressed caption was among the box's buttons and not merely the answer
        // returned.
        QVERIFY(captions.contains(press));
    }

    void answeredBoxesAreRecordedNotShown()
    {
        MessageBox::setNextAnswer(MessageBox::AnswerNo);
        QCOMPARE(MessageBox::show(nullptr, u"t"_s, u"T"_s, MessageBox::Warning), MessageBox::AnswerNo);
        const auto shown = MessageBox::takeShown();
        // Cleared before the checks, since a failing QCOMPARE returns at once and would leave the
        // preset answer for later tests.
        MessageBox::clearNextAnswer();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, u"T"_s);
        // No modal widget is open, so the answered box was never shown.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
