#pragma once

#include <QList>
#include <QString>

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
    };

    static Answer show(QWidget* parent, const QString& text, const QString& title, Icon icon,
                       Buttons buttons = Ok);

    // Test seam: while an answer is set, boxes are not shown but recorded and answered.
    static void setNextAnswer(Answer answer);
    static void clearNextAnswer();
    static QList<Shown> takeShown();
};

} // namespace toolkit
