#pragma once
// An annotation as the application shell and its note commands see it: its
// kind, colour and lines. The annotation model implements it; the reading
// views show such annotations (app/IRealView.h), but the model knows no view.
#include <QColor>
#include <QtGlobal>

// An annotation that a reading view shows, as the note commands see it.
// Kind codes as the tools' (104 note, 106 highlight, 100 line, ...).
class IRealAnnotation {
public:
    virtual ~IRealAnnotation() = default;
    virtual qint64 annoteMode() const = 0;
    virtual QColor notationColor() const = 0;
    // Whether the annotation shows this colour as its own.
    virtual bool useAsNotationColor(const QColor& color) const = 0;
    // Lines: the width (0 or less: the kind has none), the ending (-1: none)
    // and dashing.
    virtual double lineWidth() const { return 0.0; }
    virtual void setLineWidth(double width) {}
    virtual qint64 lineStyle() const { return -1; }
    // Tag of the line menu's endings (see CAnnotationAttributes::lineStyleByTag).
    virtual void setLineStyleByTag(qint64 tag) {}
    virtual bool dashed() const { return false; }
    virtual void setDashed(bool dashed) {}
};
