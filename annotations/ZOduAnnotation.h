#pragma once
// The annotation interface that the views, the annotation list and the note
// pop-up call on every annotation, of PDF books and of web books alike. It
// extends what the application shell sees of an annotation (IRealAnnotation:
// kind, colour and lines) with its text, note, link and page.
//
// It is also what the sidebar's annotation list holds in its rows
// (IOutlineAnnotation), so a row and the annotation on the page are one object.
//
// Every operation has an answer for kinds it does not apply to (no text, no
// link, no effect), so callers never test the kind before asking.
// Interface thread only.
#include "app/IRealAnnotation.h"
#include "formats/DocOutline.h"

#include <QColor>
#include <QString>
#include <QUrl>

namespace wf {

class ZOduAnnotation : public IRealAnnotation, public IOutlineAnnotation {
public:
    ~ZOduAnnotation() override = default;

    // One kind code for the shell and the lists alike.
    qint64 annoteMode() const override = 0;

    // Highlight, strike-out and underline.
    virtual bool isMarkup() const { return false; }
    // The annotation's text; null when it has none (a note of a markup, the
    // text of a note or free text, the label of a link).
    virtual QString contents() const { return QString(); }
    virtual void setText(const QString& text) {}
    // The kind's type name ("Line", "Square", "Text", "Highlight", ...).
    virtual QString type() const { return QString(); }
    virtual QColor color() const { return QColor(); }
    virtual void setColor(const QColor& color) {}
    virtual QColor fontColor() const { return QColor(); }
    virtual void setNotationColor(const QColor& color) {}
    // Links.
    virtual QString linkURL() const { return QString(); }
    virtual void setLinkURL(const QString& url) {}
    virtual QUrl URL() const { return QUrl(); }
    virtual QUrl trueURL() const { return QUrl(); }
    // Whether the annotation carries a note to edit (notes, links, markups),
    // holds note text, and is a markup with a note.
    virtual bool canEditNote() const { return false; }
    virtual bool hasNoteText() const { return false; }
    virtual bool isMarkupNote() const { return false; }
    // The text the annotation marks (a markup's tip); empty when none.
    virtual QString getTipText() const { return QString(); }
    virtual qint64 pageIndex() const = 0;
    virtual void setPageIndex(qint64 index) {}
    // "#rrggbb" of the colour.
    virtual QString hexColor() const { return QString(); }
    virtual void setHexColor(const QString& color) {}
};

} // namespace wf

#include <QMetaType>
#include <memory>

// Notices carry annotations as shared pointers in their user info.
Q_DECLARE_METATYPE(std::shared_ptr<wf::ZOduAnnotation>)
