// The annotations of a web book: made from the selection, drawn by the page
// scripts, nested, made active, edited (note, link, colour), removed with
// undo steps, and kept in the book's notes file (annotations/NotesStore.h).
//
// The page scripts answer asynchronously. An annotation exists in the list
// at once; its mark follows when the scripts have drawn it. Answers that
// arrive after the page was replaced (a reload, per-file mode's next topic)
// are dropped by the page generation they were asked for.
#include "reader/CWebView.h"
#include "reader/CLinkSheetController.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/AppMenus.h"
#include "foundation/ColorStrings.h"
#include "formats/XMLBook.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/UndoManager.h"
#include "reader/CNotePopWindow.h"
#include "reader/WebScriptCalls.h"

#include <QGuiApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPixmap>
#include <QLoggingCategory>
#include <QScreen>
#include <QStatusBar>
#include <QToolTip>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcMarks, "wf.webview.marks")
}

using namespace wf;

namespace {

// In this mode mouseUp uses the current annotation tool on the text just selected.
constexpr int kToolMode = 5;
// mouseUp falls back to this mode once a one-time tool has been used.
constexpr int kReadingMode = 2;

// A position such as "(3)abc#def" gives "(3)abc"; what follows the '#' names the marks around a
// nested one. Without a '#' the position comes back whole.
QString pagePartOf(const QString& position)
{
    const qsizetype hash = position.indexOf(QLatin1Char('#'));
    return hash < 0 ? position : position.left(hash);
}

// The in-page part: what follows "(page)".
QString inPageOf(const QString& position)
{
    // "(12)abc#def" becomes "abc". A position without a leading "(", or with one that is never
    // closed, comes back uncut except for the '#' part.
    const QString part = pagePartOf(position);
    if (!part.startsWith(QLatin1Char('(')))
        return part;
    const qsizetype close = part.indexOf(QLatin1Char(')'));
    return close < 0 ? part : part.mid(close + 1);
}

QVariantMap annotationInfo(const std::shared_ptr<CXMLAnnotation>& a)
{
    QVariantMap info;
    // The pointer is stored as its base type. A QVariant gives back only the type it was filled
    // with, so receivers must ask for a shared pointer to ZOduAnnotation.
    info.insert(QStringLiteral("annotation"), QVariant::fromValue(std::static_pointer_cast<ZOduAnnotation>(a)));
    info.insert(QStringLiteral("page"), a->pageIndex());
    return info;
}

} // namespace

IRealAnnotation* CWebView::activeAnnotation() const
{
    // The view keeps the ownership: the raw pointer must not be kept past a change of the active
    // annotation or of the list.
    return _activeAnnotation.get();
}

bool CWebView::canAnnotateText() const
{
    // isBookShown() is asked first, since m_book is dereferenced right after it.
    return isBookShown() && m_book->supportAnnotations() && !m_book->isInViewport();
}

bool CWebView::canAnnotate(qint64 kind) const
{
    // The range test relies on the kinds from note to underline being consecutive values;
    // kHighlightWithNoteTool is no part of that run and is compared by itself.
    const bool textKind = (kind >= kNoteAnnotation && kind <= kUnderlineAnnotation) || kind == kHighlightWithNoteTool;
    return textKind && canAnnotateText();
}

UndoManager* CWebView::documentUndoManager() const
{
    // Null without a delegate, so every user of the result tests it. Marks can then still be made
    // and removed, only without undo steps.
    IRealViewDelegate* d = delegate();
    return d ? d->undoManager() : nullptr;
}

void CWebView::setupNotationTools(const CAnnotationAttributes& attributes)
{
    _notationAttributes = attributes;
}

void CWebView::setNotationColor(const QColor& color)
{
    _notationAttributes.setNotationColor(color, _annotationMode);
    // The highlight tool marks in the colour just chosen for it, not in the
    // one of the last highlight made.
    if (_annotationMode == kHighlightAnnotation && color.isValid())
        _lastHighlightColor = color;
}

std::shared_ptr<CXMLAnnotation> CWebView::sharedAnnotation(const IRealAnnotation* annotation) const
{
    // Compares addresses only and does not look into the annotation, so a caller may pass a
    // pointer that is no longer in the list and gets null. The editing methods use this to ignore
    // late calls from pop-ups, sheets and dialogs.
    for (const auto& a : _annotations)
        if (a.get() == annotation)
            return a;
    return nullptr;
}

void CWebView::annotationsDidChange(const CXMLAnnotation* annotation)
{
    // The const is cast away for the delegate, whose method takes a mutable pointer. Changes of
    // the list itself are reported without naming an annotation.
    if (IRealViewDelegate* d = delegate())
        d->CBookView_didUpdateAnnotation(this, const_cast<CXMLAnnotation*>(annotation));
}

// ---- tools --------------------------------------------------------------------------------------------

bool CWebView::setAnnotationMode(qint64 kind)
{
    // True means that the asked mode is in force afterwards. False means that it was refused, or
    // that the tool was used at once on a selection and is not held.
    if (kind == _annotationMode)
        return true;
    const bool taken = kind == 0 || (kind >= kNoteAnnotation && kind <= kUnderlineAnnotation);
    // Kind 0 puts the tool down and is accepted even when no text can be marked; otherwise a tool
    // could stay in hand after the book has gone.
    if (!taken || (kind != 0 && !canAnnotateText()))
        return false;
    // With text selected, the tool is used on it once and put down.
    if (kind != 0 && _annotationMode == 0 && hasTextSelection()) {
        // A note on selected text is made as a highlight with a note. The mode stays 0, and the
        // false below tells the caller not to show the tool as chosen.
        addAnnotationWithType(kind == kNoteAnnotation ? qint64(kHighlightWithNoteTool) : kind, QColor());
        return false;
    }
    _annotationMode = kind;
    clearSelection();
    setActiveAnnotation(nullptr);
    setFocus(Qt::OtherFocusReason);
    return true;
}

bool CWebView::canOpenColorPanel() const
{
    // The panel colours the active annotation whatever the mode is. Without one it sets the colour
    // of the tool in hand, and the link tool is not among those offered it.
    if (_activeAnnotation)
        return true;
    return _toolMode == kToolMode
        && (_annotationMode == kNoteAnnotation || _annotationMode == kHighlightAnnotation
            || _annotationMode == kStrikeOutAnnotation || _annotationMode == kUnderlineAnnotation);
}

// ---- making annotations ---------------------------------------------------------------------------------

void CWebView::showRefusal(const QString& reason)
{
    // The reason is the script's word after the '!'. An empty or unknown word falls to the last
    // message. m_lastRefusal keeps the text until the next attempt to make an annotation clears
    // it.
    QString text;
    if (reason == QLatin1String("pages"))
        text = tr("The selection reaches over a page or a chapter: mark it one page at a time.");
    else if (reason == QLatin1String("outside"))
        text = tr("Only the book's text can be marked.");
    else
        text = tr("The selection holds no text that can be marked.");
    m_lastRefusal = text;
    qCInfo(lcMarks).noquote() << "selection not marked:" << reason;
    QToolTip::showText(QCursor::pos(), text, this);
}

void CWebView::addAnnotationWithType(qint64 kind, const QColor& color)
{
    addAnnotationWithType(kind, color, {});
}

void CWebView::addAnnotationWithType(qint64 kind, const QColor& givenColor,
                                     std::function<void(std::shared_ptr<CXMLAnnotation>)> done)
{
    // Each way out that makes no annotation calls done with null, so a caller can wait for done
    // whether or not the selection could be marked.
    const auto fail = [done] {
        if (done)
            done(nullptr);
    };
    if (!canAnnotateText() || kind < kNoteAnnotation || (kind > kUnderlineAnnotation && kind != kHighlightWithNoteTool)) {
        fail();
        return;
    }
    QColor color = givenColor;
    // A valid colour from the caller wins. Otherwise the kind decides: both note kinds share the
    // comment colour, links share the underline's, and the default branch takes the strike colour.
    if (!color.isValid()) {
        switch (kind) {
        case kNoteAnnotation:
        case kHighlightWithNoteTool:
            color = _notationAttributes.commentColor();
            break;
        case kLinkAnnotation:
        case kUnderlineAnnotation:
            color = _notationAttributes.underlineColor();
            break;
        case kHighlightAnnotation:
            color = nextHighlightColor();
            break;
        default:
            color = _notationAttributes.strikeColor();
            break;
        }
    }
    const QString hex = NSColor_ZOdu::hexColor(color);
    // The script is told the tool's own kind, but the annotation is stored as a plain highlight.
    // The original kind is still needed in the answer, to decide whether the note pop-up opens.
    const qint64 scriptKind = kind == kHighlightWithNoteTool ? qint64(kHighlightAnnotation) : kind;
    const quint64 generation = m_pageGeneration;
    const bool perFile = isInXMLOrgMode();
    // Taken now and not in the answer, because the position has to carry the page the selection
    // was made on.
    const qint64 page = qint64(_currentPageIndex);
    m_lastRefusal.clear();
    QPointer<CWebView> self(this);
    runJavascript(WebScript::addAnnotationWithSelection(kind, hex), [self, kind, scriptKind, hex, color, generation,
                                                                     perFile, page, done](const QVariant& answer) {
        if (!self || generation != self->m_pageGeneration) {
            if (done)
                done(nullptr);
            return;
        }
        QString position = answer.toString();
        // An empty answer and one that starts with '!' are both refusals. For the empty one mid(1)
        // is empty too, which gives the general message.
        if (position.isEmpty() || position.startsWith(QLatin1Char('!'))) {
            self->showRefusal(position.mid(1));
            if (done)
                done(nullptr);
            return;
        }
        // In per-file mode the page head is put on here: with page 3 the answer "abc" becomes
        // "(3)abc", the form the lists and the notes file use.
        if (perFile)
            position = QStringLiteral("(%1)%2").arg(page).arg(position);
        // The stored form is put together as "[kind,colour](page)place" and parsed back, so a new
        // annotation takes the same shape as a stored one. A string that cannot be parsed gives
        // null.
        auto a = CXMLAnnotation::annotationWithSelectionPosition(
            QStringLiteral("[%1,%2]%3").arg(scriptKind).arg(hex, position));
        if (!a) {
            if (done)
                done(nullptr);
            return;
        }
        a->setNotationColor(color);
        // The script has already drawn this mark. Without the flag _addAnnotation would ask for it
        // to be drawn a second time.
        a->setHasRange(true);
        // The same place marked again replaces the older mark.
        if (auto old = self->_annotationsDict.value(a->pageSelPos()))
            self->removeAnnotation(old);
        self->_addAnnotation(a);
        if (UndoManager* undo = self->documentUndoManager())
            undo->setActionName(tr("Add Annotation"));
        if (scriptKind == kHighlightAnnotation)
            self->_lastHighlightColor = color;
        // The marked text, kept as the tip.
        self->runJavascript(WebScript::markedTextWithPosition(a->selPosition()), [self, a](const QVariant& text) {
            // This answer comes later still, so the annotation is at first listed without its
            // text. An empty answer leaves the tip as it is, and the signal goes out only when the
            // text really changes.
            if (self && text.toString().size() && text.toString() != a->rangeText()) {
                a->setRangeText(text.toString());
                emit self->markedTextChanged(a.get());
            }
        });
        self->clearSelection();
        if (kind == kNoteAnnotation || kind == kHighlightWithNoteTool)
            self->openNotePopup(a, true);
        else if (kind == kLinkAnnotation)
            self->editLinkOf(a);
        // Runs before the note pop-up is on the screen, as that waits for an answer of its own.
        // The marked text may also still be empty at this point.
        if (done)
            done(a);
    });
}

void CWebView::_addAnnotation(const std::shared_ptr<CXMLAnnotation>& a, qsizetype placeOnPage)
{
    if (!a)
        return;
    // This method and removeAnnotation register each other, so undoing one step records the
    // opposite one. Nothing is recorded while notes are read, as registration is switched off
    // then.
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CWebView> self(this);
        // The captured shared pointer keeps the annotation alive after it has left the list, so
        // undo and redo work on the same object with its note and colour.
        undo->registerUndo(this, [self, a] {
            if (self)
                self->removeAnnotation(a);
        });
    }
    _insertAnnotation(a, placeOnPage);
    // In per-file mode only one topic is loaded, so a mark of another topic enters the list
    // undrawn; drawAnnotations takes it when its topic is the current one.
    const bool onThisPage = !isInXMLOrgMode() || quint64(a->pageIndex()) == _currentPageIndex;
    // A new mark already has its range and is not drawn again. One put back by undo lost its range
    // and text in removeAnnotation, so it passes this test and is drawn. While notes are read,
    // drawing is left to the one drawAnnotations call at the end.
    if (!a->hasRange() && a->rangeText().isEmpty() && !a->isUnresolved() && onThisPage && m_loaded && !_readingNotes)
        _showAnnotation(a);
    // Reading the notes file is no edit, so it sends neither the notification nor the delegate's
    // change message.
    if (!_readingNotes) {
        clearSelection();
        Notify::post(kCBookViewDidAddAnnotationNotification, this, annotationInfo(a));
        annotationsDidChange();
    }
}

void CWebView::_insertAnnotation(const std::shared_ptr<CXMLAnnotation>& a, qsizetype placeOnPage)
{
    // The annotations stay in page order; within a page, in the order they
    // came (made, or read from the notes file): the order of the list and of
    // the notes file.
    const bool nested = a->selPosition().indexOf(QLatin1Char('#')) >= 0;
    // Stays -1 until a place is found; if none is, the annotation goes to the end of the list.
    qsizetype at = -1;
    // Counts the annotations of this page passed so far. Say page 3 held A, B, C and B comes back
    // with place 1: A is counted as 0, C as 1, which matches, so B goes in before C.
    qsizetype onPage = 0;
    for (qsizetype i = 0; i < _annotations.size(); ++i) {
        const auto& other = _annotations.at(i);
        // The list is in page order, so the first later page ends the search. If no place on the
        // page matched, as with a negative one, the annotation goes here, behind the last of its
        // page.
        if (other->pageIndex() > a->pageIndex()) {
            if (at < 0)
                at = i;
            break;
        }
        // The counter moves only for annotations of the same page, because the page test stands
        // before it. The loop runs on after a match, since the rest of the page may still hold
        // marks around a nested one.
        if (other->pageIndex() == a->pageIndex() && onPage++ == placeOnPage && at < 0)
            at = i;
        // Links the new annotation to the marks around it that are already in the list. Therefore
        // an outer mark has to be inserted before the marks nested in it.
        if (nested && other->pageIndex() == a->pageIndex() && other != a
            && a->selPosition().contains(QLatin1Char('#') + other->inPagePosition()))
            other->addSubAnnotation(a);
    }
    _annotations.insert(at < 0 ? _annotations.size() : at, a);
    // An annotation with the same key takes the entry over, in this table and in the next. Whoever
    // removes an entry must first check that it still belongs to the annotation in question.
    _annotationsDict.insert(a->pageSelPos(), a);
    m_inPageKeys.insert(a->inPagePosition(), a);
}

void CWebView::_showAnnotation(const std::shared_ptr<CXMLAnnotation>& a)
{
    if (!a || !isBookShown())
        return;
    const quint64 generation = m_pageGeneration;
    QPointer<CWebView> self(this);
    runJavascript(WebScript::addAnnotationWithSerializedPositions(a->jsType(), a->selPosition(), a->hexColor(),
                                                                 a->linkURL(), a->hasNoteText()),
                  [self, a, generation](const QVariant& answer) {
                      if (!self || generation != self->m_pageGeneration)
                          return;
                      // The script answers with the text it marked. An empty answer means that the
                      // stored position was not found: the annotation stays in the list, flagged
                      // as unresolved.
                      const QString text = answer.toString();
                      a->setHasRange(!text.isEmpty());
                      a->setUnresolved(text.isEmpty());
                      if (!text.isEmpty() && text != a->rangeText()) {
                          a->setRangeText(text);
                          emit self->markedTextChanged(a.get());
                      }
                  });
}

void CWebView::drawAnnotations(std::function<void()> done)
{
    QList<std::shared_ptr<CXMLAnnotation>> todo;
    const bool perFile = isInXMLOrgMode();
    for (const auto& a : std::as_const(_annotations)) {
        // Skips marks that are drawn already, those _removeAnnotationFromView has taken out
        // (status 1), and those with no position to draw at. A repeated call therefore asks only
        // for what is missing.
        if (a->hasRange() || a->status() == 1 || a->selPosition().isEmpty())
            continue;
        if (perFile && quint64(a->pageIndex()) != _currentPageIndex)
            continue;
        todo.append(a);
    }
    // done is called even when there is nothing to draw, so the caller's next step does not depend
    // on the book having notes.
    if (todo.isEmpty() || !isBookShown()) {
        if (done)
            done();
        return;
    }
    // The marks of the pages on the screen first; the others follow in
    // parts, each its own task of the page, so that the book can be read
    // (and turned) while they are drawn.
    const qint64 here = qint64(_currentPageIndex);
    // Distances of 3 pages and more count as equal, and the stable sort leaves those in list
    // order. With page 10 shown, marks of pages 2, 9, 10 and 14 are drawn in the order 10, 9, 2,
    // 14.
    std::stable_sort(todo.begin(), todo.end(), [here](const auto& x, const auto& y) {
        return std::min<qint64>(std::abs(x->pageIndex() - here), 3) < std::min<qint64>(std::abs(y->pageIndex() - here), 3);
    });
    drawAnnotationParts(todo, 0, m_pageGeneration, std::move(done));
}

void CWebView::drawAnnotationParts(const QList<std::shared_ptr<CXMLAnnotation>>& todo, qsizetype from,
                                   quint64 generation, std::function<void()> done)
{
    constexpr qsizetype kPart = 100;
    const qint64 here = qint64(_currentPageIndex);
    // The part runs from "from" up to, not including, "to". With 250 marks, 30 of them within two
    // pages, the parts are 0 to 30, 30 to 130, 130 to 230 and 230 to 250.
    qsizetype to = from;
    // The first part: every mark of the pages shown (however many), then parts of kPart.
    if (from == 0)
        while (to < todo.size() && std::abs(todo.at(to)->pageIndex() - here) <= 2)
            ++to;
    // Reached for the later parts, and for the first one when no mark is near. It makes sure that
    // each part takes at least one mark, without which the chain would not get further.
    if (to == from)
        to = std::min(todo.size(), from + kPart);
    QList<WebScript::SerializedMark> marks;
    // The answer is a plain list of texts matched by index, so this part must keep the order in
    // which the marks are sent.
    const QList<std::shared_ptr<CXMLAnnotation>> part = todo.mid(from, to - from);
    for (const auto& a : part)
        marks.append({a->jsType(), a->selPosition(), a->hexColor(), a->linkURL(), a->hasNoteText()});
    QPointer<CWebView> self(this);
    runJavascript(WebScript::addAnnotationsWithSerializedPositions(marks),
                  [self, todo, part, to, generation, done](const QVariant& answer) {
                      // A new page also ends the chain: no further part is asked for and done is
                      // not called. The next drawAnnotations starts over with its own list.
                      if (!self || generation != self->m_pageGeneration)
                          return;
                      const QVariantList texts = answer.toList();
                      int unresolved = 0;
                      for (qsizetype i = 0; i < part.size(); ++i) {
                          // An answer shorter than the part counts the remaining marks as not
                          // found, just like an empty text.
                          const QString text = i < texts.size() ? texts.at(i).toString() : QString();
                          part.at(i)->setHasRange(!text.isEmpty());
                          part.at(i)->setUnresolved(text.isEmpty());
                          if (text.isEmpty()) {
                              ++unresolved;
                          } else if (text != part.at(i)->rangeText()) {
                              part.at(i)->setRangeText(text);
                              emit self->markedTextChanged(part.at(i).get());
                          }
                      }
                      if (unresolved)
                          qCInfo(lcMarks) << unresolved << "stored marks no longer find their text; they are kept";
                      // An annotation of another topic waits here until the part that holds it is
                      // drawn, as only then is there something to scroll to. The member is emptied
                      // before the call because scrollAnnotationToVisible may set it again.
                      if (self->_toBeActiveAnnotation && self->_toBeActiveAnnotation->hasRange()) {
                          auto pending = std::exchange(self->_toBeActiveAnnotation, nullptr);
                          self->scrollAnnotationToVisible(pending);
                          self->setActiveAnnotation(pending);
                      }
                      // The next part is asked for only after this one was answered, which leaves
                      // the page free for other work in between.
                      if (to < todo.size()) {
                          self->drawAnnotationParts(todo, to, generation, done);
                          return;
                      }
                      if (done)
                          done();
                  });
}

void CWebView::refreshAnnotationPages()
{
    // In per-file mode the page index names the topic to load, so cutting the pages anew does not
    // move an annotation.
    if (_annotations.isEmpty() || !isBookShown() || isInXMLOrgMode())
        return;
    const quint64 generation = m_pageGeneration;
    QPointer<CWebView> self(this);
    runJavascript(WebScript::annotationPages(), [self, generation](const QVariant& answer) {
        if (self && generation == self->m_pageGeneration)
            self->takeAnnotationPages(answer.toMap());
    });
}

void CWebView::takeAnnotationPages(const QVariantMap& pages)
{
    bool moved = false;
    for (const auto& a : std::as_const(_annotations)) {
        bool ok = false;
        // The scripts' map goes from in-page position to page number. A mark that is missing from
        // it fails the conversion and keeps its page.
        const qint64 page = pages.value(a->inPagePosition()).toLongLong(&ok);
        if (!ok || page < 0 || page == a->pageIndex())
            continue;
        // The page is also the head of the stored position ("(page)..."),
        // the key the view finds the annotation by.
        const QString position = a->selPosition();
        const qsizetype close = position.indexOf(QLatin1Char(')'));
        // A position without a "(page)" head has nothing to replace, so the annotation is left
        // fully as it was, its page index included.
        if (!position.startsWith(QLatin1Char('(')) || close < 0)
            continue;
        // The old key has to go before the position changes, while pageSelPos() still gives it.
        // m_inPageKeys needs no change, since the part behind the page stays the same.
        if (_annotationsDict.value(a->pageSelPos()) == a)
            _annotationsDict.remove(a->pageSelPos());
        a->setPageIndex(page);
        // A mark stored as "(4)abc" that now lies on page 6 becomes "(6)abc".
        a->setSelPosition(QStringLiteral("(%1)").arg(page) + position.mid(close + 1));
        _annotationsDict.insert(a->pageSelPos(), a);
        moved = true;
    }
    if (!moved)
        return;
    // Page order again; a page's annotations keep the order they came in.
    std::stable_sort(_annotations.begin(), _annotations.end(),
                     [](const auto& x, const auto& y) { return x->pageIndex() < y->pageIndex(); });
    qCInfo(lcMarks) << "annotations follow the pages cut anew";
    emit annotationPagesChanged();
}

void CWebView::pageWillChange()
{
    // Raised first, so that whatever was asked of the old page is out of date from here on.
    ++m_pageGeneration;
    closeNotePopup();
    // No mark is drawn on the page to come. Clearing the flag makes drawAnnotations take them all
    // up again; the list itself stays.
    for (const auto& a : std::as_const(_annotations))
        a->setHasRange(false);
    // Reset directly and not through setActiveAnnotation, which would send a script to the page
    // being left and post a notification. _toBeActiveAnnotation is kept on purpose: it waits for
    // the very page that comes next.
    _activeAnnotation.reset();
    _lastClickAnnotation.reset();
}

void CWebView::forgetAnnotations()
{
    // Must come before the lists are cleared: it closes the note pop-up, whose last text reaches
    // setNoteText, and that finds the annotation only while it is listed.
    pageWillChange();
    m_activeBeforeClick.reset();
    _annotations.clear();
    _annotationsDict.clear();
    m_inPageKeys.clear();
    m_foreignNotes.clear();
    _toBeActiveAnnotation.reset();
    _textSelection.clear();
}

qsizetype CWebView::annotationPlaceOnPage(const CXMLAnnotation* annotation) const
{
    if (!annotation)
        return -1;
    // Counts the annotations of the same page that stand before this one: 0 for the first, -1 if
    // it is not in the list. It has to be asked before the annotation is taken out.
    qsizetype place = 0;
    for (const auto& a : _annotations) {
        if (a.get() == annotation)
            return place;
        if (a->pageIndex() == annotation->pageIndex())
            ++place;
    }
    return -1;
}

// ---- removing -----------------------------------------------------------------------------------------------

void CWebView::_removeAnnotationFromParents(const std::shared_ptr<CXMLAnnotation>& a)
{
    // Without a '#' the annotation lies in no other mark, and the search through the list is
    // spared.
    if (a->selPosition().indexOf(QLatin1Char('#')) < 0)
        return;
    for (const auto& other : std::as_const(_annotations))
        if (other->pageIndex() == a->pageIndex())
            other->removeSubAnnotation(a.get());
}

void CWebView::removeAnnotation(const std::shared_ptr<CXMLAnnotation>& given)
{
    // A copy: the reference may be a member (the active annotation) that this empties.
    const std::shared_ptr<CXMLAnnotation> a = given;
    // An annotation already gone is passed over, so an undo step or a menu entry that comes too
    // late does not remove it twice.
    if (!a || !_annotations.contains(a))
        return;
    const std::shared_ptr<CXMLAnnotation> keep = a;
    // A copy, because each nested removal also takes the annotation out of its parent's own list
    // while this loop is running.
    const auto subs = a->subAnnotations();
    // Nested marks go first, the last one first. Undo runs backwards, so the outer mark returns
    // before the inner ones, which _insertAnnotation needs to link them, and these come back in
    // their old order.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        removeAnnotation(*it);
        a->removeSubAnnotation(it->get());
    }
    _removeAnnotationFromParents(a);
    if (UndoManager* undo = documentUndoManager()) {
        // Undo puts it back in its place among its page's annotations. The
        // steps of a group are undone last first, so several removed at
        // once come back in their places too.
        const qsizetype place = annotationPlaceOnPage(a.get());
        QPointer<CWebView> self(this);
        undo->registerUndo(this, [self, keep, place] {
            if (self)
                self->_addAnnotation(keep, place);
        });
    }
    // Done while the mark is still on the page, as the script has to find it to take off its
    // active look.
    if (_activeAnnotation == a)
        setActiveAnnotation(nullptr);
    if (_lastClickAnnotation == a)
        _lastClickAnnotation.reset();
    if (m_activeBeforeClick == a)
        m_activeBeforeClick.reset();
    // Closing commits the text typed so far, and setNoteText accepts it only while the annotation
    // is in the list. So this stands before the list is changed.
    if (auto* pop = qobject_cast<CNotePopWindow*>(m_notePopup.data()); pop && pop->note() == a.get())
        closeNotePopup();
    if (isBookShown())
        runJavascript(WebScript::removeAnnotationWithPosition(a->jsType(), a->selPosition()));
    // When another annotation with the same place has taken over the key, its entry must stay.
    if (_annotationsDict.value(a->pageSelPos()) == a)
        _annotationsDict.remove(a->pageSelPos());
    if (m_inPageKeys.value(a->inPagePosition()) == a)
        m_inPageKeys.remove(a->inPagePosition());
    _annotations.removeAll(a);
    Notify::post(kCBookViewDidRemoveAnnotationNotification, this, annotationInfo(a));
    // Without these two resets an annotation put back by undo would count as drawn, and
    // _addAnnotation would leave it invisible.
    a->setHasRange(false);
    a->setRangeText(QString());
    annotationsDidChange();
}

void CWebView::deleteAnnotation(const std::shared_ptr<CXMLAnnotation>& given)
{
    const std::shared_ptr<CXMLAnnotation> a = given;
    if (!a)
        return;
    // The undo name is set here and not in removeAnnotation, because that one also runs for nested
    // marks, for replaced marks and inside undo steps.
    removeAnnotation(a);
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(tr("Remove Annotation"));
}

bool CWebView::removeActiveAnnotation()
{
    const auto active = _activeAnnotation;
    if (!active)
        return false;
    deleteAnnotation(active);
    return true;
}

void CWebView::_removeAnnotationFromView(const std::shared_ptr<CXMLAnnotation>& a)
{
    // Status 1 means taken out of the page. Nested marks are reached twice, through their parent
    // and through the loop in removeAllAnnotations; this test ends the second visit.
    if (a->status() == 1)
        return;
    for (const auto& sub : a->subAnnotations())
        _removeAnnotationFromView(sub);
    if (isBookShown())
        runJavascript(WebScript::removeAnnotationWithPosition(a->jsType(), a->selPosition()));
    a->setHasRange(false);
    a->setRangeText(QString());
    a->setStatus(1);
}

bool CWebView::removeAllAnnotations()
{
    const bool any = !_annotations.isEmpty();
    UndoManager* undo = documentUndoManager();
    // Removing everything cannot be undone: nothing is recorded from here on, and the view's
    // earlier steps are dropped below, since they refer to annotations that are about to go.
    if (undo)
        undo->disableUndoRegistration();
    // Closed while the list is still full, as the commit of the typed text looks the annotation up
    // there.
    closeNotePopup();
    for (const auto& a : std::as_const(_annotations))
        _removeAnnotationFromView(a);
    if (undo) {
        undo->removeAllActionsWithTarget(this);
        undo->enableUndoRegistration();
    }
    // Holds the annotations alive past the clearing, so that the notifications can still carry
    // them although the lists are already empty.
    const auto gone = _annotations;
    setActiveAnnotation(nullptr);
    // m_foreignNotes is left alone: those entries of the file were never annotations of the view
    // and still go into the next save.
    _annotations.clear();
    _annotationsDict.clear();
    m_inPageKeys.clear();
    _lastClickAnnotation.reset();
    _toBeActiveAnnotation.reset();
    for (const auto& a : gone)
        Notify::post(kCBookViewDidRemoveAnnotationNotification, this, annotationInfo(a));
    if (any)
        annotationsDidChange();
    return any;
}

// ---- the active annotation and editing --------------------------------------------------------------------

void CWebView::setActiveAnnotation(const std::shared_ptr<CXMLAnnotation>& a)
{
    // Setting the same annotation again does nothing, so no second notification is sent.
    if (a == _activeAnnotation)
        return;
    // The last argument tells the script which way to go: true takes the active look off the old
    // mark, false puts it on the new one.
    if (_activeAnnotation && isBookShown())
        runJavascript(WebScript::setActiveAnnotationWithPosition(_activeAnnotation->jsType(),
                                                                 _activeAnnotation->selPosition(), true));
    _activeAnnotation = a;
    if (a && isBookShown())
        runJavascript(WebScript::setActiveAnnotationWithPosition(a->jsType(), a->selPosition(), false));
    Notify::post(kCBookViewActiveAnnotationDidChangeNotification, this);
}

std::shared_ptr<CXMLAnnotation> CWebView::_getAnnotationBySelPos(const QString& position) const
{
    // Looks in three steps, from exact to loose. "(4)abc#d" is first sought as "(4)abc". A
    // per-file position "abc" on page 7 is then tried as "(7)abc". Last comes "abc" alone, which
    // still finds a mark whose page number has changed since the page was told of it.
    const QString key = pagePartOf(position);
    if (auto a = _annotationsDict.value(key))
        return a;
    if (isInXMLOrgMode())
        if (auto a = _annotationsDict.value(QStringLiteral("(%1)%2").arg(_currentPageIndex).arg(key)))
            return a;
    return m_inPageKeys.value(inPageOf(position));
}

void CWebView::setActiveAnnotationBySelPos(const QString& position)
{
    // While text is selected, a click that touches a mark does not make it active.
    if (hasTextSelection())
        return;
    const auto a = _getAnnotationBySelPos(position);
    if (!a)
        return;
    // Outside link note mode a link mark does not become active on a click.
    if (a->annotationType() == kLinkAnnotation && !inLinkNoteMode())
        return;
    // The page's answer comes after the mouse-up: a second click on the
    // active mark is known here, and opens its menu where the pointer is.
    const bool again = a == m_activeBeforeClick && a == _lastClickAnnotation;
    // Used up by one click. First click: nothing was active before, so no menu. Second click:
    // pageClicked remembers the mark, it equals the last one clicked, and the menu opens.
    m_activeBeforeClick.reset();
    if (a != _activeAnnotation)
        setActiveAnnotation(a);
    else if (a->annotationType() == kLinkAnnotation)
        editActiveAnnotation(nullptr);
    _lastClickAnnotation = a;
    if (again && a->annotationType() != kLinkAnnotation) {
        // Forgotten once the menu is asked for, so a third click only makes the mark active and a
        // fourth opens the menu again.
        _lastClickAnnotation.reset();
        // The pointer may have left the view before the answer came; the menu then opens at the
        // centre.
        const QPoint at = mapFromGlobal(QCursor::pos());
        emit annotationMenuRequested(rect().contains(at) ? at : rect().center());
    }
}

void CWebView::pageClicked()
{
    // Every click of the page comes first as one on the page; the mark's
    // own message follows it.
    m_activeBeforeClick = _activeAnnotation;
    // The mark loses its active state for a moment even when it was the one clicked;
    // setActiveAnnotationBySelPos gives it back.
    setActiveAnnotation(nullptr);
}

void CWebView::setActiveAnnotationBySelPosWithContext(const QString& position)
{
    // Unlike the plain click, this takes link marks in any mode, is not stopped by a text
    // selection, and asks for no menu.
    if (const auto a = _getAnnotationBySelPos(position); a && a != _activeAnnotation)
        setActiveAnnotation(a);
}

void CWebView::editAnnotationBySelPos(const QString& position)
{
    const auto a = _getAnnotationBySelPos(position);
    if (!a || (a->annotationType() == kLinkAnnotation && !inLinkNoteMode()))
        return;
    // Comes first, because editActiveAnnotation takes its annotation from the active one.
    setActiveAnnotation(a);
    editActiveAnnotation(nullptr);
}

void CWebView::popAnnotationBySelPos(const QString& position)
{
    if (const auto a = _getAnnotationBySelPos(position))
        openNotePopup(a, false);
}

void CWebView::editActiveAnnotation(QObject*)
{
    const auto a = _activeAnnotation;
    if (!a || !a->canEditNote())
        return;
    if (a->annotationType() == kLinkAnnotation)
        editLinkOf(a);
    else
        openNotePopup(a, true);
}

void CWebView::editLinkOf(const std::shared_ptr<CXMLAnnotation>& a)
{
    // The window's link sheet, for a view in a book's tab.
    LinkNoteTarget target;
    target.trueURL = QUrl(a->linkURL());
    QPointer<CWebView> view(this);
    // The sheet may outlive both view and annotation. The view is watched by a QPointer; the
    // annotation is held by the closure and looked up again in setAnnotationLink, which ignores
    // one that was removed meanwhile.
    target.setURL = [view, a](const QString& url) {
        if (view)
            view->setAnnotationLink(a.get(), url);
    };
    // True means that the window's sheet has taken the request. Otherwise the view opens a dialog
    // of its own.
    if (CLinkSheetController::showLinkNoteForView(this, std::move(target)))
        return;
    // A sheet of the window: the page goes on living while it is open.
    auto* dialog = new QInputDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(tr("Link"));
    dialog->setLabelText(tr("The address the marked text leads to:"));
    dialog->setTextValue(a->linkURL());
    dialog->setObjectName(QStringLiteral("linkSheet"));
    QPointer<CWebView> self(this);
    connect(dialog, &QInputDialog::textValueSelected, this, [self, a](const QString& text) {
        if (self)
            self->setAnnotationLink(a.get(), text.trimmed());
    });
    dialog->open();
}

void CWebView::setAnnotationLink(CXMLAnnotation* annotation, const QString& link)
{
    const auto a = sharedAnnotation(annotation);
    // An unchanged link sends no script and reports no change.
    if (!a || a->linkURL() == link)
        return;
    a->setLinkURL(link);
    if (isBookShown())
        runJavascript(WebScript::setAnnotationLinkWithPosition(a->jsType(), a->selPosition(), link));
    annotationsDidChange(a.get());
}

void CWebView::setAnnotationColor(IRealAnnotation* annotation, const QColor& color)
{
    const auto a = sharedAnnotation(annotation);
    if (!a || !color.isValid())
        return;
    // Must be set before the redraw, which reads the colour back from the annotation.
    a->setNotationColor(color);
    setNeedsDisplayForAnnotation(a.get());
    // Recolouring a highlight also counts as the last highlight colour used, just as making one
    // does.
    if (a->annotationType() == kHighlightAnnotation)
        _lastHighlightColor = color;
    if (auto* pop = qobject_cast<CNotePopWindow*>(m_notePopup.data()); pop && pop->note() == a.get())
        pop->setNoteColor(color);
    annotationsDidChange(a.get());
}

void CWebView::setNeedsDisplayForAnnotation(IRealAnnotation* annotation)
{
    const auto a = sharedAnnotation(annotation);
    if (a && isBookShown())
        runJavascript(WebScript::setAnnotationColorWithPosition(a->jsType(), a->selPosition(), a->hexColor()));
}

void CWebView::setNoteText(const QString& text, CXMLAnnotation* annotation)
{
    const auto a = sharedAnnotation(annotation);
    if (!a)
        return;
    UndoManager* undo = documentUndoManager();
    // Four cases: an existing note emptied is removed, an existing one with other text is replaced
    // in place, a first text adds a note, and no note with no text does nothing. Adding and
    // removing record an undo step; replacing does not.
    if (a->hasNoteText()) {
        if (text.isEmpty()) {
            _removeNoteFromAnnotation(a);
            if (undo)
                undo->setActionName(tr("Remove Note"));
            return;
        }
        // The pop-up also commits when it closes, so text that was not touched arrives here and
        // must not count as a change.
        if (a->contents() == text)
            return;
        a->setContents(text);
        annotationsDidChange(a.get());
    } else if (!text.isEmpty()) {
        _addNoteText(text, a);
        if (undo)
            undo->setActionName(tr("Add Note"));
    }
}

void CWebView::_addNoteText(const QString& text, const std::shared_ptr<CXMLAnnotation>& a)
{
    // This method and _removeNoteFromAnnotation register each other for undo and redo. Both leave
    // the action name to setNoteText, as they also run from within undo.
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CWebView> self(this);
        undo->registerUndo(this, [self, a] {
            if (self)
                self->_removeNoteFromAnnotation(a);
        });
    }
    // A link annotation gets no note sign on the page, only the stored text.
    if (isBookShown() && a->annotationType() != kLinkAnnotation)
        runJavascript(WebScript::setAnnotationPopWithPosition(a->jsType(), a->selPosition(), a->hexColor()));
    a->setContents(text);
    annotationsDidChange(a.get());
}

void CWebView::_removeNoteFromAnnotation(const std::shared_ptr<CXMLAnnotation>& a)
{
    // Copied before the contents are cleared, as undo has to bring back this very text.
    const QString old = a->contents();
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CWebView> self(this);
        undo->registerUndo(this, [self, a, old] {
            if (self)
                self->_addNoteText(old, a);
        });
    }
    if (isBookShown())
        runJavascript(WebScript::removeAnnotationPopWithPosition(a->jsType(), a->selPosition()));
    a->setContents(QString());
    annotationsDidChange(a.get());
}

void CWebView::scrollAnnotationToVisible(const std::shared_ptr<CXMLAnnotation>& a)
{
    if (!a)
        return;
    if (isInXMLOrgMode()) {
        if (quint64(a->pageIndex()) != _currentPageIndex) {
            // The mark cannot be reached until its topic is loaded. It is remembered here, and
            // drawAnnotationParts scrolls to it and makes it active once it is drawn.
            _toBeActiveAnnotation = a;
            loadChmPageWithIndex(a->pageIndex());
            return;
        }
        if (isBookShown())
            runJavascript(WebScript::scrollAnnotationIntoViewWithPosition(a->jsType(), a->selPosition()));
        setActiveAnnotation(a);
        return;
    }
    if (!a->hasRange()) {
        // Not drawn (unresolved): its page is the nearest it can be shown.
        goToPageByIndex(a->pageIndex());
        return;
    }
    // A paged book turns to the mark's page, a continuous one scrolls. Here the annotation is not
    // made active, unlike in per-file mode; the caller does that where it is wanted.
    if (isPaged())
        runJavascript(WebScript::flipAnnotationIntoViewWithPosition(a->jsType(), a->selPosition()));
    else
        runJavascript(WebScript::scrollAnnotationIntoViewWithPosition(a->jsType(), a->selPosition()));
}

// ---- mouse and selection ------------------------------------------------------------------------------------

void CWebView::updateCurTextSelection()
{
    // The remembered selection serves only the automatic menu, with which mouseUp tells a new
    // selection from the one it already knew.
    if (!Defaults::standard().boolForKey(QStringLiteral("CAutoContextMenu")) || !isBookShown())
        return;
    QPointer<CWebView> self(this);
    runJavascript(WebScript::currentSelectionPosition(), [self](const QVariant& v) {
        if (self)
            self->_textSelection = v.toString();
    });
}

void CWebView::mouseUp(const QPoint& viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!canAnnotateText())
        return;
    const bool selection = hasTextSelection();
    if (selection && _toolMode == kToolMode && _annotationMode >= kNoteAnnotation
        && _annotationMode <= kUnderlineAnnotation) {
        // As in setAnnotationMode, the note tool becomes a highlight with a note when it is used
        // on text.
        addAnnotationWithType(_annotationMode == kNoteAnnotation ? qint64(kHighlightWithNoteTool) : _annotationMode,
                              QColor());
        if (_actionOnce) {
            // The tool can be put down before the script answers, because the kind was handed over
            // by value.
            _actionOnce = false;
            _toolMode = kReadingMode;
            _annotationMode = 0;
        }
    } else if (!inLinkNoteMode()
               && (modifiers == Qt::ControlModifier
                   || Defaults::standard().boolForKey(QStringLiteral("CAutoContextMenu")))) {
        // Outside the reading modes, or with nothing selected, the old selection is forgotten, so
        // that selecting the same text later counts as new.
        if (!selection || (_toolMode != 0 && _toolMode != kReadingMode)) {
            _textSelection.clear();
        } else {
            QPointer<CWebView> self(this);
            runJavascript(WebScript::currentSelectionPosition(), [self, viewPoint](const QVariant& v) {
                if (!self)
                    return;
                const QString position = v.toString();
                // The menu comes up only for a selection that differs from the remembered one and
                // still exists when the answer arrives. Releasing the mouse again over the same
                // selection does not reopen it.
                if (!position.isEmpty() && position != self->_textSelection && self->hasTextSelection())
                    emit self->actionMenuRequested(viewPoint);
                self->_textSelection = position;
            });
        }
    }
}

// ---- the notes file -----------------------------------------------------------------------------------------

void CWebView::commitNotePopup()
{
    // The cast gives null when no pop-up is open. The window stays open, so a save in the middle
    // of typing does not disturb the reader.
    if (auto* pop = qobject_cast<CNotePopWindow*>(m_notePopup.data()))
        pop->commitText();
}

namespace {

// The annotation a stored note becomes in the view: a note without a
// colour takes the yellow of the colour menu.
std::shared_ptr<CXMLAnnotation> shownNote(const QVariantMap& properties)
{
    auto a = CXMLAnnotation::initNoteWithProperties(properties);
    if (!a->color().isValid()) {
        const QColor fallback = CAnnotationAttributes::noteColorByTag(3);
        a->setColor(fallback);
        // A colour string the note already carries is kept, even if no valid colour came of it,
        // and so goes back into the file unchanged.
        if (a->hexColor().isEmpty())
            a->setHexColor(NSColor_ZOdu::hexColor(fallback));
    }
    return a;
}

} // namespace

bool CWebView::saveNotesToFile(const QString& path, QString* error)
{
    if (path.isEmpty())
        return false;
    // Before the notes are gathered, so that text still in the open pop-up is part of the save.
    commitNotePopup();
    QVariantList notes;
    notes.reserve(_annotations.size() + m_foreignNotes.size());
    for (const auto& a : std::as_const(_annotations))
        notes.append(a->noteProperties());
    // Entries that are not notes go back behind the annotations, whatever their place in the file
    // was.
    notes.append(m_foreignNotes);
    // (No notes left removes the file, unless another tab's are in it.)
    return saveNotesNow(path, notes, error, m_notesBaseline);
}

bool CWebView::readNotesFromFile(const QString& path, QString* setAsidePath, bool* unreadable)
{
    flushNoteWrites();
    // Taken before the file is read. Should the file change in between, the baseline holds the
    // older number and not a newer one that its notes do not match.
    const quint64 generation = noteFileGeneration(path);
    const NotesFileContents read = readNotesFile(path);
    if (unreadable)
        *unreadable = read.state == NotesFileContents::Unreadable;
    if (setAsidePath)
        *setAsidePath = read.setAsidePath;
    qint64 version = 0;
    // Only a file that was really read gives notes. In each other state the list is empty and the
    // method ends with false, after setting the baseline.
    const QVariantList notes = read.state == NotesFileContents::Read ? migrateXmlNotes(read.root, &version) : QVariantList();
    // Brings a stored note into the form saveNotesToFile writes, through the same conversion the
    // view uses. A colour filled in on reading is then not by itself a difference from the file.
    m_notesBaseline = std::make_shared<NotesBaseline>(false, [](const QVariant& note) -> QVariant {
        if (note.metaType().id() != QMetaType::QVariantMap)
            return note;
        return shownNote(note.toMap())->noteProperties();
    });
    m_notesBaseline->setRead(notes, generation);
    if (notes.isEmpty())
        return false;
    addAnnotationsFromDictionaries(notes);
    // True tells the caller that notes were read from a file of an older version than the one now
    // written.
    return version < kNotesFileVersion;
}

void CWebView::addAnnotationsFromDictionaries(const QVariantList& notes)
{
    // Set for the whole loop: _addAnnotation then neither draws, clears the selection nor sends
    // messages for the single notes.
    _readingNotes = true;
    UndoManager* undo = documentUndoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (const QVariant& item : notes) {
        if (item.metaType().id() != QMetaType::QVariantMap) {
            // Not a note at all: kept as it was for the next save.
            m_foreignNotes.append(item);
            continue;
        }
        _addAnnotation(shownNote(item.toMap()));
    }
    if (undo)
        undo->enableUndoRegistration();
    // All the notes are listed by now, so one call can draw them sorted by nearness and in parts.
    _readingNotes = false;
    drawAnnotations();
}

// ---- the note pop-up ---------------------------------------------------------------------------------------------

QWidget* CWebView::notePopup() const
{
    return m_notePopup;
}

void CWebView::closeNotePopup()
{
    if (auto* pop = qobject_cast<CNotePopWindow*>(m_notePopup.data())) {
        // Committed before the window goes, while its annotation can still be found. Callers that
        // remove annotations therefore close the pop-up first.
        pop->commitText();
        pop->dismissOverlayWindow();
    }
    m_notePopup = nullptr;
}

void CWebView::noteAnchorPoint(const std::shared_ptr<CXMLAnnotation>& a, std::function<void(QPoint)> done)
{
    QPointer<CWebView> self(this);
    runJavascript(WebScript::annotationAnchorRect(a->selPosition()), [self, done](const QVariant& v) {
        if (!self)
            return;
        const QVariantMap r = v.toMap();
        // A null point stands for "no place found"; openNotePopup then chooses a place of its own.
        if (r.isEmpty()) {
            done(QPoint());
            return;
        }
        // Page pixels to view pixels: the page's own zoom stays 1, but the
        // viewport may be narrower than the view.
        const double vw = r.value(QStringLiteral("vw")).toDouble();
        // In a view 800 wide with a viewport of 400 the scale is 2. A mark at x 50, y 30, 20 wide
        // and 10 high gives (120, 82): the middle of its lower edge, and 2 pixels below. Without a
        // viewport width the scale is 1.
        const double scale = vw > 0 ? double(self->width()) / vw : 1.0;
        const double x = (r.value(QStringLiteral("x")).toDouble() + r.value(QStringLiteral("w")).toDouble() / 2) * scale;
        const double y = (r.value(QStringLiteral("y")).toDouble() + r.value(QStringLiteral("h")).toDouble()) * scale;
        done(QPoint(int(x), int(y) + 2));
    });
}

void CWebView::openNotePopup(const std::shared_ptr<CXMLAnnotation>& a, bool focus)
{
    if (!a || a->annotationType() == kLinkAnnotation)
        return;
    closeNotePopup();
    QPointer<CWebView> self(this);
    const quint64 generation = m_pageGeneration;
    noteAnchorPoint(a, [self, a, focus, generation](QPoint point) {
        // While the anchor was being asked for, the annotation may have been removed; a pop-up for
        // it could no longer store its text.
        if (!self || generation != self->m_pageGeneration || !self->_annotations.contains(a))
            return;
        if (point.isNull())
            point = QPoint(self->width() / 2, self->height() / 3);
        // Closed a second time, because another pop-up may have opened while this one waited for
        // its anchor.
        self->closeNotePopup();
        const QColor color = a->color().isValid() ? a->color() : QColor(255, 241, 140);
        auto* pop = new CNotePopWindow(self, a->contents(), color, self->mapToGlobal(point), a.get());
        self->m_notePopup = pop;
        connect(pop, &CNotePopWindow::noteTextChanged, self, [self, a](const QString& text) {
            if (self)
                self->setNoteText(text, a.get());
        });
        connect(pop, &QObject::destroyed, self, [self, pop] {
            // An older pop-up may be destroyed only after a newer one was opened. The comparison
            // keeps it from clearing the newer one's entry; the pointer is compared here and not
            // dereferenced.
            if (self && self->m_notePopup == pop)
                self->m_notePopup = nullptr;
        });
        pop->present(focus);
    });
}

// ---- the annotation's menu ------------------------------------------------------------------------------------------

QMenu* CWebView::annotationContextMenu()
{
    // The entries hold this annotation itself, so they act on it even if another becomes active
    // before one is chosen.
    const auto a = _activeAnnotation;
    if (!a)
        return nullptr;
    // The menu every reading view shows; its colours act on the active
    // annotation, which this one is while the menu is open.
    QPointer<CWebView> self(this);
    AppMenus::AnnotationMenuItems items;
    items.kind = a->annotationType();
    items.link = a->annotationType() == kLinkAnnotation;
    items.canEditNote = a->canEditNote();
    items.hasNoteText = a->hasNoteText();
    items.markup = a->isMarkup();
    items.markupNote = a->isMarkupNote();
    items.remove = [self, a] {
        if (self)
            self->deleteAnnotation(a);
    };
    items.edit = [self, a] {
        if (!self || !self->_annotations.contains(a))
            return;
        if (a->annotationType() == kLinkAnnotation)
            self->editLinkOf(a);
        else
            self->openNotePopup(a, true);
    };
    items.removeNote = [self, a] {
        // Empty text is how setNoteText is told to remove the note, with its undo step and name.
        if (self)
            self->setNoteText(QString(), a.get());
    };
    QMenu* menu = AppMenus::annotationMenu(items, this);
    // The menu deletes itself on closing, so the caller shows it once and must not keep the
    // pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("annotationMenu"));
    return menu;
}

// ---- the colour dialog ---------------------------------------------------------------------------------------------

void CWebView::showColorPanel()
{
    if (!canOpenColorPanel())
        return;
    // Fixed when the dialog opens: the colour is meant for the annotation active now, whatever is
    // clicked until the dialog is closed.
    const auto active = _activeAnnotation;
    auto* dialog = new QColorDialog(active ? active->color() : notationColor(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("colorPanel"));
    QPointer<CWebView> self(this);
    connect(dialog, &QColorDialog::colorSelected, this, [self, active](const QColor& color) {
        if (!self || !color.isValid())
            return;
        // If the annotation was removed while the dialog was open, or none was active, the colour
        // goes to the current tool, and in other modes nowhere.
        if (active && self->_annotations.contains(active))
            self->setAnnotationColor(active.get(), color);
        else if (self->_toolMode == kToolMode)
            self->setNotationColor(color);
    });
    dialog->open();
}
