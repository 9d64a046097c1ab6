/*
 * Implements the web reading view's interface on a plain widget that loads and draws no book.
 * State setters write public fields that the matching getters return, so a test can prepare the
 * view or check it without going through the interface. Requests to move to a page or destination
 * are only written down: the current page stays put until setCurrentPageIndex or the test changes
 * it. Completion callbacks run inside the call that received them, so no event loop is needed to
 * see their effect.
 */
#pragma once
// A reading view for tests of the document, its content and the content
// controller: it keeps what it is told (page, layout, zoom, the annotation
// tool's settings), records the calls tests look at, and answers page
// scripts with what the test gives. Widgets of the offscreen platform do.
#include <QColor>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/IRealView.h"
#include "formats/CDestination.h"
#include "formats/XMLBook.h"

namespace wftest {

class FakeRealView : public QWidget, public IWebBookView {
public:
    using QWidget::QWidget;

    // ---- state ----
    std::shared_ptr<wf::XMLBook> doc;
    // Borrowed from the last showDocument caller and not deleted here; clearContent leaves it set.
    IRealViewDelegate* del = nullptr;
    quint64 current = 0;
    qint64 mode = 1;
    int color = 0;
    double scale = 1.0;
    bool autoScale = false;
    bool linkNote = false;
    bool canZoom = true;
    // The annotation tool and selection.
    int tool = 2;
    qint64 kind = 0;
    // Has no setter in this class: the test assigns it and keeps the annotation alive while it is
    // in use.
    IRealAnnotation* active = nullptr;
    QColor toolColor;
    double toolWidth = 0.0;
    qint64 toolStyle = -1;
    bool toolDashed = false;
    QColor lastHighlight;

    // ---- records ----
    int nexts = 0;
    int previous = 0;
    QList<qint64> gotoPages;
    QStringList scripts;
    // The answer of a page script; an invalid one without it.
    std::function<QVariant(const QString&)> answer;
    QList<QPair<qint64, QColor>> added;
    // Holds bare pointers that keep no annotation alive, so compare them by address once the
    // annotation may be gone.
    QList<QPair<IRealAnnotation*, QColor>> recoloured;
    QList<IRealAnnotation*> redrawn;
    int selectionsCleared = 0;
    // Called for each recolouring, after it is recorded.
    std::function<void(IRealAnnotation*, const QColor&)> onRecolour;
    // Find: the steps asked for (direction 1 or -1), the page each shows,
    // the destinations gone to (their selection's page), the marks taken
    // away, the page texts kept for context.
    struct Step {
        // selectNext and selectPrevious fill a Step by position, so the order of these fields must
        // match their brace lists.
        int direction = 1;
        qint64 hitPage = -1;
        QString text;
        QString words;
        qint64 fromPage = -1;
    };
    QList<Step> steps;
    // The page both find directions report to their callback, whatever was asked; it must be set
    // before the step is made.
    qint64 stepShows = -1;
    // A destination without a selection is kept as -1, so the list still has one entry per call.
    QList<qint64> destinations;
    int highlightsCleared = 0;
    QStringList pageTexts;
    std::shared_ptr<wf::ZOduSelection> selection;

    QWidget* viewWidget() override { return this; }
    // The widget argument is ignored, so the view is not reparented; page, zoom and records carry
    // over from the book shown before.
    void showDocument(const std::shared_ptr<wf::XMLBook>& book, QWidget*, IRealViewDelegate* delegate) override
    {
        doc = book;
        del = delegate;
    }
    // Gives up only this view's share of the book; document() then answers null, while the
    // delegate and all records stay.
    void clearContent() override { doc.reset(); }
    wf::IRealDocument* document() const override { return doc.get(); }
    IRealViewDelegate* delegate() const override { return del; }

    quint64 currentPageIndex() const override { return current; }
    void setCurrentPageIndex(quint64 index) override { current = index; }
    void goToPageByIndex(qint64 index) override { gotoPages.append(index); }
    void goToNextPage() override { ++nexts; }
    void goToPreviousPage() override { ++previous; }
    // Fixed answers that hold even with no book shown, so code under test is not stopped at the
    // last or first page.
    bool canGoToNextPage() const override { return true; }
    bool canGoToPreviousPage() const override { return true; }
    void goToRealNextPage() override {}
    void goToRealPreviousPage() override {}
    bool canGoToRealNextPage() const override { return false; }
    bool canGoToRealPreviousPage() const override { return false; }
    void goToFirstPage() override {}
    void goToLastPage() override {}
    void goToHomePage() override {}
    void goToDestination(const wf::CDestination& destination) override
    {
        destinations.append(destination.selection() ? destination.selection()->pageIdx() : -1);
    }
    void goBack() override {}
    void goForward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }

    qint64 displayMode() const override { return mode; }
    void setDisplayMode(qint64 m) override { mode = m; }
    void setDisplayModeOnly(qint64 m) override { mode = m; }
    int pageColorMode() const override { return color; }
    void setPageColorMode(int m) override { color = m; }

    double scaleFactor() const override { return scale; }
    void setScaleFactor(double f) override { scale = f; }
    bool autoScales() const override { return autoScale; }
    void setAutoScales(bool on) override { autoScale = on; }
    void zoomIn() override {}
    void zoomOut() override {}
    bool canZoomIn() const override { return canZoom; }
    bool canZoomOut() const override { return canZoom; }

    void enterPresentationMode() override {}
    void exitPresentationMode() override {}
    bool inPresentationMode() const override { return false; }
    void enterFullscreenMode() override {}
    void didEnterFullscreenMode() override {}
    void cleanBeforeExitFullscreen() override {}

    // The script is recorded before the callback runs, so a callback that starts another script
    // leaves both in call order. Without a callback, answer is not consulted at all.
    void runScript(const QString& text, std::function<void(const QVariant&)> done) override
    {
        scripts.append(text);
        if (done)
            done(answer ? answer(text) : QVariant());
    }

    // Counts the call only; the selection field keeps its value, so currentSelection() still
    // returns it afterwards.
    void clearSelection() override { ++selectionsCleared; }
    int toolMode() const override { return tool; }
    void setToolMode(int m) override { tool = m; }
    qint64 annotationMode() const override { return kind; }
    bool setAnnotationMode(qint64 k) override
    {
        kind = k;
        return true;
    }
    bool inLinkNoteMode() const override { return linkNote; }
    IRealAnnotation* activeAnnotation() const override { return active; }
    void addAnnotationWithType(qint64 k, const QColor& c) override { added.append({k, c}); }
    // The annotation itself is not touched; a test that needs its colour changed does that in
    // onRecolour, which already finds this call as the last entry of recoloured.
    void setAnnotationColor(IRealAnnotation* a, const QColor& c) override
    {
        recoloured.append({a, c});
        if (onRecolour)
            onRecolour(a, c);
    }
    void setNeedsDisplayForAnnotation(IRealAnnotation* a) override { redrawn.append(a); }
    QColor getLastHighlightColor() const override { return lastHighlight; }
    QColor notationColor() const override { return toolColor; }
    void setNotationColor(const QColor& c) override { toolColor = c; }
    double notationLineThickness() const override { return toolWidth; }
    void setNotationLineThickness(double t) override { toolWidth = t; }
    qint64 notationLineStyle() const override { return toolStyle; }
    void setNotationLineStyle(qint64 s) override { toolStyle = s; }
    bool notationDashed() const override { return toolDashed; }
    void setNotationDashed(bool d) override { toolDashed = d; }

    // Only an empty list leaves a trace, counted as taking the marks away; the selections of a
    // non-empty one are not kept.
    void setHighlightedSelections(const QList<std::shared_ptr<wf::ZOduSelection>>& s) override
    {
        if (s.isEmpty())
            ++highlightsCleared;
    }
    std::shared_ptr<wf::ZOduSelection> currentSelection() const override { return selection; }
    void setCurrentSelection(const std::shared_ptr<wf::ZOduSelection>& s) override { selection = s; }
    // With stepShows at 4, a call records direction 1 and its arguments, then hands 4 to the
    // callback before returning.
    void selectNext(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                    std::function<void(qint64)> done) override
    {
        steps.append({1, hitPage, text, words, fromPage});
        if (done)
            done(stepShows);
    }
    void selectPrevious(qint64 hitPage, const QString& text, const QString& words, qint64 fromPage,
                        std::function<void(qint64)> done) override
    {
        steps.append({-1, hitPage, text, words, fromPage});
        if (done)
            done(stepShows);
    }
    void setPageTexts(const QStringList& texts) override { pageTexts = texts; }
    // Kept apart from scale: changing one does not alter the other.
    double actualScale = 1.0;
    double actualSizeScale() const override { return actualScale; }
    void setActualSizeScale(double s) override { actualScale = s; }
    // Pages count from 1 here while the list counts from 0: with three texts, page 1 reads entry 0
    // and page 3 entry 2, and pages 0 and 4 give an empty string instead of an out-of-range read.
    // The words are ignored, so the whole page text comes back.
    QString getContextStringFromWords(qint64 page, const QStringList&) const override
    {
        return page >= 1 && page <= pageTexts.size() ? pageTexts.at(page - 1) : QString();
    }
};

} // namespace wftest
