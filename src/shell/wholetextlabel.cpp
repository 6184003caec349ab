/*
 * A word-wrapping label that lays out and paints its own text and shrinks its font until the text
 * fits. fit() restores the owner's font and then lowers it in half-point steps while
 * heightForWidth at the current width exceeds the height. layOut is shared by shownLines,
 * heightForWidth and paintEvent, so measuring and painting break the lines the same way.
 */
#include "shell/wholetextlabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

WholeTextLabel::WholeTextLabel(QWidget* parent) : QLabel(parent), m_ownFont(font())
{
    setWordWrap(true);
    // Without a parent, nothing notices a new text until the next show, resize or font change.
    if (parent)
        parent->installEventFilter(this);
}

QRect WholeTextLabel::textBox() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

void WholeTextLabel::layOut(QTextLayout& layout, int width) const
{
    QString text = this->text();
    // The replacement is one character for one, so line offsets found on this copy still index the
    // text that shownLines cuts.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    // Chinese has no spaces: a line breaks between words, or anywhere. Each line is placed by
    // paintEvent() on its own; aligned here as well, it would be moved twice.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
}

QStringList WholeTextLabel::shownLines() const
{
    QTextLayout layout;
    layOut(layout, textBox().width());
    QStringList lines;
    const QString text = this->text();
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << text.mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return lines;
}

int WholeTextLabel::linePitch() const
{
    return fontMetrics().lineSpacing();
}

int WholeTextLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return 0;
    // The frame and margins around the text, as they are now.
    const QRect box = textBox();
    QTextLayout layout;
    // The current frame and margins are taken off the width. For example, a 200-pixel label with a
    // 180-pixel text box lays out 260 pixels when asked about 280.
    layOut(layout, width - (this->width() - box.width()));
    // The height is the line count times the label's own pitch, not the layout's line heights,
    // plus the vertical frame and margins.
    return layout.lineCount() * linePitch() + (height() - box.height());
}

bool WholeTextLabel::showsWholeText() const
{
    return heightForWidth(width()) <= height();
}

bool WholeTextLabel::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request with the same text and size as the last fit passes through without a refit.
    if (watched == parentWidget() && event->type() == QEvent::LayoutRequest &&
        (text() != m_fittedText || size() != m_fittedSize))
        fit();
    return QLabel::eventFilter(watched, event);
}

void WholeTextLabel::showEvent(QShowEvent* event)
{
    fit();
    QLabel::showEvent(event);
}

void WholeTextLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void WholeTextLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_fitting) {
        m_ownFont = font();
        fit();
    }
}

void WholeTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = textBox();
    QTextLayout layout;
    layOut(layout, box.width());
    const int pitch = linePitch();
    const int used = layout.lineCount() * pitch;
    int top = box.top();
    if (alignment() & Qt::AlignBottom)
        top = box.bottom() + 1 - used;
    else if (alignment() & Qt::AlignVCenter)
        top += (box.height() - used) / 2;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const int ascent = fontMetrics().ascent();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal left = box.left();
        if (alignment() & Qt::AlignHCenter)
            left += (box.width() - line.naturalTextWidth()) / 2;
        else if (alignment() & Qt::AlignRight)
            left += box.width() - line.naturalTextWidth();
        // Baselines at the label's own pitch.
        const qreal baseline = top + i * pitch + ascent;
        // draw() adds the line's own position, so subtracting x, y and the line's ascent puts its
        // baseline at the computed one.
        line.draw(&painter, QPointF(left - line.x(), baseline - line.y() - line.ascent()));
    }
}

void WholeTextLabel::fit()
{
    if (m_fitting)
        return;
    m_fitting = true;
    m_fittedText = text();
    m_fittedSize = size();
    QFont shown = m_ownFont;
    // Each fit starts from the owner's font, so a larger box or a shorter text lets the text grow
    // back.
    if (font() != shown)
        setFont(shown);
    // A font given in pixels keeps its size: the steps are in points.
    for (qreal points = shown.pointSizeF(); !showsWholeText() && points - 0.5 >= kSmallestPointSize;) {
        points -= 0.5;
        shown.setPointSizeF(points);
        setFont(shown);
    }
    setToolTip(shown != m_ownFont || !showsWholeText() ? text() : QString());
    m_fitting = false;
}
