/*
 * Shows modal message boxes with Chinese button texts. While tests have set an answer, it shows
 * nothing, records each box as Shown and returns that answer. The answer and the record live in
 * one static state: setNextAnswer turns recording on, takeShown hands over the record and empties
 * it, and clearNextAnswer ends recording and drops the record.
 */
#include "toolkit/messagebox.h"

#include <QMessageBox>
#include <QPushButton>
#include <optional>

namespace toolkit {

namespace {
struct TestState
{
    std::optional<MessageBox::Answer> nextAnswer;
    QList<MessageBox::Shown> shown;
};

TestState& state()
{
    static TestState s;
    return s;
}

QMessageBox::Icon qtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Question:
        return QMessageBox::Question;
    case MessageBox::Information:
        return QMessageBox::Information;
    case MessageBox::Warning:
        return QMessageBox::Warning;
    case MessageBox::Critical:
        return QMessageBox::Critical;
    }
    // Reached only for a value outside the four named icons, which then gets no icon.
    return QMessageBox::NoIcon;
}
} // namespace

MessageBox::Answer MessageBox::show(QWidget* parent, const QString& text, const QString& title, Icon icon,
                                    Buttons buttons)
{
    if (state().nextAnswer) {
        // show() records no answer texts; only ask() fills them.
        state().shown.append({text, title, icon, buttons, {}});
        return *state().nextAnswer;
    }
    const bool yesNo = buttons == YesNo || buttons == YesNoDefaultNo;
    QMessageBox box(qtIcon(icon), title, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    parent);
    // Our users read Chinese whatever language the desktop runs in.
    if (yesNo) {
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        if (buttons == YesNoDefaultNo)
            box.setDefaultButton(QMessageBox::No);
    } else {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    const int result = box.exec();
    // An Ok box answers AnswerOk however it was closed; for a yes/no box anything but Yes, closing
    // the window included, counts as AnswerNo.
    if (buttons == Ok)
        return AnswerOk;
    return result == QMessageBox::Yes ? AnswerYes : AnswerNo;
}

MessageBox::Answer MessageBox::ask(QWidget* parent, const QString& text, const QString& title,
                                   const QString& yesText, const QString& noText)
{
    if (state().nextAnswer) {
        state().shown.append({text, title, Question, YesNoDefaultNo, {yesText, noText}});
        return *state().nextAnswer;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(yesText, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(noText, QMessageBox::RejectRole);
    // Enter and Escape both choose the second answer, so dismissing the box also gives AnswerNo.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? AnswerYes : AnswerNo;
}

void MessageBox::setNextAnswer(Answer answer)
{
    state().nextAnswer = answer;
}

void MessageBox::clearNextAnswer()
{
    state().nextAnswer.reset();
    state().shown.clear();
}

QList<MessageBox::Shown> MessageBox::takeShown()
{
    return std::exchange(state().shown, {});
}

} // namespace toolkit
