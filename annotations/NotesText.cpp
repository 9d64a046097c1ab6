#include "annotations/NotesText.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/RTFText.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>

namespace wf::NotesText {

QString notesPageHeading(qint64 pageIndex)
{
    return QStringLiteral("%1 %2\n\n").arg(QCoreApplication::translate("NotesText", "Page")).arg(pageIndex + 1);
}

std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<const ZOduAnnotation*>& notes)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor cursor(doc.get());
    const QTextCharFormat plain;
    bool anyPage = false;
    qint64 lastPage = 0;
    for (const ZOduAnnotation* a : notes) {
        if (!a)
            continue;
        const qint64 kind = a->annoteMode();
        if (kind != kFreeTextAnnotation && kind != kNoteAnnotation && kind != kHighlightAnnotation &&
            kind != kStrikeOutAnnotation && kind != kUnderlineAnnotation)
            continue;
        const QString tip = a->getTipText();
        const QString contents = a->contents();
        if (tip.isEmpty() && contents.isEmpty())
            continue;
        const bool freeText = kind == kFreeTextAnnotation;
        const QString main = freeText ? contents : tip;
        const QString note = freeText ? QString() : contents;
        if (!anyPage || a->pageIndex() != lastPage) {
            cursor.insertText(notesPageHeading(a->pageIndex()), plain);
            lastPage = a->pageIndex();
            anyPage = true;
        }
        if (!main.isEmpty()) {
            QTextCharFormat f;
            const QColor color = a->color();
            switch (kind) {
            case kUnderlineAnnotation:
                f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
                if (color.isValid())
                    f.setUnderlineColor(color);
                break;
            case kStrikeOutAnnotation:
                f.setFontStrikeOut(true);
                if (color.isValid())
                    f.setProperty(RTFText::kStrikeColorProperty, color);
                break;
            case kHighlightAnnotation:
                if (color.isValid())
                    f.setBackground(color);
                break;
            case kFreeTextAnnotation:
                if (a->notationColor().isValid() && a->notationColor().alpha() > 0)
                    f.setForeground(a->notationColor());
                break;
            default:
                break;
            }
            cursor.insertText(main, f);
            cursor.insertText(QStringLiteral("\n\n"), plain);
        }
        if (a->hasNoteText() && !note.isEmpty()) {
            cursor.insertText(note, plain);
            cursor.insertText(QStringLiteral("\n\n"), plain);
        }
    }
    return doc;
}

std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<std::shared_ptr<ZOduAnnotation>>& notes)
{
    QList<const ZOduAnnotation*> plain;
    plain.reserve(notes.size());
    for (const auto& a : notes)
        plain.append(a.get());
    return attributedStringForNotes(plain);
}

} // namespace wf::NotesText
