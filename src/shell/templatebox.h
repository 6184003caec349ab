#pragma once

#include <QComboBox>

class QFontMetrics;

// A template list whose closed box shows the chosen name whole when it fits, and else keeps
// its end, the edition ("(基础版)"), whole and cuts the theme before it: the edition is what
// tells two templates of one theme apart. The tooltip shows the whole name.
class TemplateBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TemplateBox(QWidget* parent = nullptr);

    // `name` as it fits `width` pixels in `metrics`.
    static QString closedText(const QString& name, const QFontMetrics& metrics, int width);
    // The text the closed box shows, and the width it has for it.
    QString shownText() const;
    int textWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
