#pragma once
// A stand-in for the pages and document of a PDF book as annotations see
// them: page boxes, turns and labels, and words placed on the pages whose
// text a markup reads back.
#include "annotations/IAnnotationPage.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace wftest {

class FakeAnnotationDocument;

class FakeAnnotationPage : public wf::IAnnotationPage {
public:
    struct Word {
        QRectF rect;  // page space
        QString text;
    };
    FakeAnnotationPage(FakeAnnotationDocument* doc, qint64 index, QRectF box, QString label)
        : m_doc(doc), m_index(index), m_box(box), m_label(std::move(label))
    {
    }
    qint64 pageIndex() const override { return m_index; }
    QRectF annotationPageBounds() const override { return m_box; }
    int annotationPageRotation() const override { return rotation; }
    QString annotationPageLabel() const override { return m_label; }
    QString selectionStringForRects(const QList<QRectF>& rects) const override
    {
        QStringList hit;
        for (const Word& w : words)
            for (const QRectF& r : rects)
                if (r.contains(w.rect.center())) {
                    hit.append(w.text);
                    break;
                }
        return hit.join(QLatin1Char(' '));
    }
    wf::IAnnotationDocument* annotationDocument() const override;

    int rotation = 0;
    QList<Word> words;

private:
    FakeAnnotationDocument* m_doc;
    qint64 m_index;
    QRectF m_box;
    QString m_label;
};

class FakeAnnotationDocument : public wf::IAnnotationDocument {
public:
    // Pages of the given size, labelled by the list (their numbers from 1
    // where the list is short).
    explicit FakeAnnotationDocument(int pages, QSizeF size = QSizeF(612, 792), QStringList labels = {})
    {
        for (int i = 0; i < pages; ++i)
            m_pages.push_back(std::make_unique<FakeAnnotationPage>(
                this, i, QRectF(QPointF(0, 0), size), i < labels.size() ? labels[i] : QString::number(i + 1)));
    }
    qint64 annotationPageCount() const override { return qint64(m_pages.size()); }
    wf::IAnnotationPage* annotationPage(qint64 index) const override { return page(index); }
    FakeAnnotationPage* page(qint64 index) const
    {
        return index >= 0 && index < qint64(m_pages.size()) ? m_pages[size_t(index)].get() : nullptr;
    }
    qint64 indexForPageLabel(const QString& label) const override
    {
        for (const auto& p : m_pages)
            if (p->annotationPageLabel().compare(label, Qt::CaseInsensitive) == 0)
                return p->pageIndex();
        return 0;
    }

private:
    std::vector<std::unique_ptr<FakeAnnotationPage>> m_pages;
};

inline wf::IAnnotationDocument* FakeAnnotationPage::annotationDocument() const
{
    return m_doc;
}

} // namespace wftest
