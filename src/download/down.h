#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QWidget>

// The download control: fetches an address in the background under a property name.
// "Pic" shows the picture at its own size from the top-left corner, clipped by the pane (whole
// and scaled down when scaledToFit);
// "Update" hands the status text and bytes on through updateCompleted; other names do
// nothing. Every read that was started ends in exactly one completion. The pane takes the
// focus on a click or the Tab key and then raises focused(); getting it back with the window
// or from a closed popup is no focus change and raises nothing. Tag and tooltip are the
// widget's "Tag" property and toolTip().
//
// Reads under the same name do not wait for one another: each is handled when it ends. A
// picture never replaces the outcome of a read started after it, so when the user moves on
// while a picture is on its way, the older picture arriving last does not cover the newer one.
class Down : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Tag READ tag WRITE setTag)
    Q_PROPERTY(bool scaledToFit READ scaledToFit WRITE setScaledToFit)
public:
    explicit Down(QWidget* parent = nullptr);
    ~Down() override;

    // Both return false when nothing was started (an empty or malformed address).
    bool AsyncPic(const QString& url, const QString& propertyName);
    bool AsyncDown(const QString& url, const QString& propertyName);

    QString tag() const;
    void setTag(const QString& tag);
    QPixmap picture() const; // null until a picture has arrived
    // On: the whole picture scaled to fit the pane, its aspect kept, centred; never enlarged.
    bool scaledToFit() const { return m_scaledToFit; }
    void setScaledToFit(bool on);
    // Where the picture is drawn in the pane, before the clip; empty without a picture.
    QRect pictureRect() const;

signals:
    void focused();
    // Completion of an "Update" read: status text empty when the read failed.
    void updateCompleted(const QString& statusText, const QByteArray& bytes);
    // Progress of an "Update" read (total -1 when unknown).
    void updateProgress(qint64 received, qint64 total);
    // Raised after every completion, for tests and busy indicators.
    void readFinished(const QString& propertyName);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool startRead(const QString& url, const QString& propertyName);
    void readEnded(quint64 read, const QString& propertyName, bool ok, const QString& statusText,
                   const QByteArray& bytes);

    QString m_tag;
    QPixmap m_picture;
    bool m_scaledToFit = false;
    quint64 m_readsStarted = 0;
    quint64 m_newestPictureEnded = 0; // the latest-started "Pic" read that has ended
};
