#pragma once

#include <QLabel>
#include <QStringList>

class QTextLayout;

// A word-wrapped label that shows its whole text in the box it was given, whoever writes the
// text. Its lines are set at the pitch of the label's own font, not at the taller one of a
// fallback font for Chinese, and a text too long for the box is shown a little smaller, down
// to kSmallestPointSize; whatever it had to shrink (or still could not fit) its tooltip shows
// whole. QLabel announces a new text only by asking its parent for a new layout; the label
// listens for that on its parent, and fits again when it is shown, resized or given a font.
class WholeTextLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WholeTextLabel(QWidget* parent = nullptr);

    static constexpr qreal kSmallestPointSize = 7.5;

    // The text's lines as shown at the label's width, and the distance between two of them.
    QStringList shownLines() const;
    int linePitch() const;
    // Whether every line fits the label's height at the font shown.
    bool showsWholeText() const;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textBox() const;
    void layOut(QTextLayout& layout, int width) const;
    void fit();

    QFont m_ownFont;        // the label's font as given, before any shrinking
    bool m_fitting = false; // the font changes of fit() are not a new own font
    QString m_fittedText;
    QSize m_fittedSize;
};
