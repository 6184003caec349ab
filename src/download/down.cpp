#include "download/down.h"

#include "net/transfer.h"

#include <QFocusEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// The picture display is 5760 x 9000 twips, the size of the preview pane.
constexpr QSize kDisplaySize(384, 600);

} // namespace

Down::Down(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

Down::~Down() = default;

bool Down::AsyncPic(const QString& url, const QString& propertyName)
{
    return startRead(url, propertyName);
}

bool Down::AsyncDown(const QString& url, const QString& propertyName)
{
    return startRead(url, propertyName);
}

bool Down::startRead(const QString& url, const QString& propertyName)
{
    // Progress and completion arrive on this pane's thread, and only while it exists.
    net::ProgressFn progress;
    const bool update = propertyName == "Update"_L1;
    if (update)
        progress = [this](qint64 received, qint64 total) { emit updateProgress(received, total); };
    const quint64 read = ++m_readsStarted;
    return net::startBackgroundRead(
        url, this, std::move(progress),
        [this, read, propertyName](const net::Response& r) {
            readEnded(read, propertyName, r.completed, r.statusText, r.body);
        },
        update ? net::RequestKind::Download : net::RequestKind::Picture);
}

// What a read means depends only on its name: a picture of "Pic" is shown whichever method
// started it, and "Update" always hands on the raw bytes.
void Down::readEnded(quint64 read, const QString& propertyName, bool ok, const QString& statusText,
                     const QByteArray& bytes)
{
    if (propertyName == "Pic"_L1) {
        // A newer choice's read has already ended (shown or failed): this one is out of date.
        const bool stale = read < m_newestPictureEnded;
        m_newestPictureEnded = std::max(m_newestPictureEnded, read);
        QPixmap picture;
        if (!stale && ok && picture.loadFromData(bytes)) {
            picture.setDevicePixelRatio(1.0);
            m_picture = picture;
            update();
        }
    } else if (propertyName == "Update"_L1) {
        emit updateCompleted(ok ? statusText : QString(), ok ? bytes : QByteArray());
    }
    emit readFinished(propertyName);
}

QString Down::tag() const
{
    return m_tag;
}

void Down::setTag(const QString& tag)
{
    m_tag = tag;
}

QPixmap Down::picture() const
{
    return m_picture;
}

void Down::setScaledToFit(bool on)
{
    m_scaledToFit = on;
    update();
}

QRect Down::pictureRect() const
{
    if (m_picture.isNull())
        return {};
    if (!m_scaledToFit)
        return QRect(QPoint(0, 0), m_picture.size());
    QSize shown = m_picture.size();
    if (shown.width() > width() || shown.height() > height())
        shown.scale(size(), Qt::KeepAspectRatio);
    QRect placed(QPoint(0, 0), shown);
    placed.moveCenter(rect().center());
    return placed;
}

void Down::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    if (m_scaledToFit) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(pictureRect(), m_picture);
        return;
    }
    painter.setClipRect(QRect(QPoint(0, 0), kDisplaySize));
    painter.drawPixmap(0, 0, m_picture);
}

void Down::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Coming back to the window or closing a popup returns the focus without the user
    // moving it to this pane.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit focused();
}
