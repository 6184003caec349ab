/*
 * A combo box that paints its own closed label. paintEvent draws the frame and then draws the
 * label with shownText, which shortens the current name to the edit field's width through
 * closedText. The tooltip follows the current text, so the full name can always be read.
 */
#include "shell/templatebox.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStylePainter>

using namespace Qt::StringLiterals;

TemplateBox::TemplateBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& name) { setToolTip(name); });
}

QString TemplateBox::closedText(const QString& name, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // Matches a trailing bracketed part in ASCII or full-width parentheses, with no brackets
    // inside it and only whitespace after it.
    static const QRegularExpression edition(uR"([(（][^()（）]*[)）]\s*$)"_s);
    const QRegularExpressionMatch m = edition.match(name);
    const QString end = m.hasMatch() ? m.captured(0) : QString();
    // The edition whole, and of the theme what fits before it, down to the ellipsis alone.
    const QString ellipsis(QChar(0x2026));
    const int headRoom = width - metrics.horizontalAdvance(end);
    // The edition is kept only when it is not the whole name and at least an ellipsis fits before
    // it. For example, at width 100 with a 40-pixel edition, the head gets 60 pixels. Otherwise
    // the name is cut in the middle.
    if (!end.isEmpty() && m.capturedStart() > 0 && headRoom >= metrics.horizontalAdvance(ellipsis)) {
        const QString head = metrics.elidedText(name.left(m.capturedStart()), Qt::ElideRight, headRoom);
        // At the ellipsis's exact width the elided head may come back empty, so the ellipsis is
        // put in by hand.
        return (head.isEmpty() ? ellipsis : head) + end;
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

int TemplateBox::textWidth() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws the label a pixel in from each side of the field.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() -
           2;
}

QString TemplateBox::shownText() const
{
    return closedText(currentText(), fontMetrics(), textWidth());
}

void TemplateBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    } else {
        option.currentText = shownText();
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
