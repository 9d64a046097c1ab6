// A picture of the page over the view while the view loads another: the
// reader sees the page they had, never a blank page or a page before it is
// laid out, until the new one shows their place.
#include "reader/CWebView.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

void CWebView::holdPicture()
{
    releaseHeldPicture();
    if (!isVisible() || width() <= 0 || height() <= 0)
        return;
    const QPixmap picture = grab();
    if (picture.isNull())
        return;
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("heldPicture"));
    // Made whole before it is the view's child: the view never takes it
    // for the page's own widget.
    m_heldPicture = label;
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    label->setPixmap(picture);
    label->setParent(this);
    label->setGeometry(rect());
    label->raise();
    label->show();
    QTimer::singleShot(kHeldPictureMs, label, [this, label] {
        if (m_heldPicture == label)
            releaseHeldPicture();
    });
}

void CWebView::releaseHeldPicture()
{
    if (QWidget* picture = m_heldPicture) {
        m_heldPicture = nullptr;
        picture->hide();
        picture->deleteLater();
    }
}
