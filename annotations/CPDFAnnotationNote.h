#pragma once
// An anchored note (kind 104): a small sheet icon in its colour at its
// place on the page; its contents are the note's text, edited in the note
// pop-up. It moves but is not resized.
#include "annotations/CPDFAnnotation.h"

namespace wf {

class CPDFAnnotationNote : public CPDFAnnotation {
public:
    // With attributes: the note tool's colour. Always the comment icon.
    explicit CPDFAnnotationNote(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);

    qint64 annoteMode() const override { return kNoteAnnotation; }
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;
    bool isResizable() const override { return false; }
    bool isMovable() const override { return true; }

    // 0 comment, 1 key, 2 note, 3 help, 4 new paragraph, 5 paragraph, 6 insert.
    int iconType() const { return m_iconType; }
    void setIconType(int type) { m_iconType = type; }

    void setText(const QString& text) override { setContents(text); }
    QString getTipText() const override { return QStringLiteral(""); }
    unsigned resizeHandleForPoint(QPointF, double) const override { return 0; }
    void draw(QPainter& painter) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    int m_iconType = 0;
};

} // namespace wf
