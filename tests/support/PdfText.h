#pragma once
// The text a PDF file carries, read back with poppler: how a test checks
// what was printed or exported without comparing pictures.
#include <poppler-qt6.h>

#include <QRectF>
#include <QString>

#include <memory>

namespace wftest {

// Every page's text, each page's whitespace simplified, pages joined by a
// space; empty when the file isn't a readable PDF.
inline QString pdfFileText(const QString& file)
{
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(file);
    QString text;
    for (int i = 0; pdf && i < pdf->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = pdf->page(i);
        if (page)
            text += page->text(QRectF()).simplified() + QLatin1Char(' ');
    }
    return text;
}

}  // namespace wftest
