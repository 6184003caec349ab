#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace toolkit {

// Every message box of the program goes through here, so that tests can answer it instead
// of blocking on a modal window.
class MessageBox
{
public:
    enum Icon
    {
        Question,
        Information,
        Warning,
        Critical
    };
    enum Buttons
    {
        Ok,
        YesNo,
        YesNoDefaultNo, // as YesNo, with 否 under Enter: for a question whose safe answer is no
    };
    enum Answer
    {
        AnswerOk,
        AnswerYes,
        AnswerNo
    };

    struct Shown
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
        QStringList answerTexts; // what ask() named its two answers; empty for show()
    };

    static Answer show(QWidget* parent, const QString& text, const QString& title, Icon icon,
                       Buttons buttons = Ok);

    // A question whose two answers name what they do ("现在装修" / "放弃"): AnswerYes for the
    // first, AnswerNo for the second, which Enter and Escape choose.
    static Answer ask(QWidget* parent, const QString& text, const QString& title, const QString& yesText,
                      const QString& noText);

    // Test seam: while an answer is set, boxes are not shown but recorded and answered.
    static void setNextAnswer(Answer answer);
    static void clearNextAnswer();
    static QList<Shown> takeShown();
};

} // namespace toolkit
