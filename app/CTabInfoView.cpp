#include "app/CTabInfoView.h"

CTabInfoView::CTabInfoView(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Book names and locations are shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(24);
    setFocusPolicy(Qt::StrongFocus);
}
