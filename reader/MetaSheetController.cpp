/*
 * Shows a book's fields and cover in a dialog and writes them back only when it ends with code 1.
 * The constructor fills the widgets from the article and, if no cover is at hand, queues a job
 * that delivers one later through the application's event loop. Drops and Restore change just the
 * sheet: the well remembers a dropped picture, and Restore sets a flag and keeps the file's cover.
 * metaSheetDidEnd reads that state, updates article, cover file and database in this order, then
 * posts the notification. The metadata reader must be registered before a sheet is built, or it
 * gets no Restore button.
 */
#include "reader/MetaSheetController.h"

#include "formats/BookFormats.h"
#include "formats/DroppedFiles.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// The well never resizes, so a picture is fitted into it less a margin of 8: at most 152 by 212.
constexpr QSize kWellSize(160, 220);
// A cover is shown at most this large; larger pictures are scaled down when read.
constexpr int kMaxCoverSide = 1200;

// The one queue of cover jobs: one at a time, so opening many sheets never
// reads many books at once.
QThreadPool& coverQueue()
{
    // The pool is never deleted. A QThreadPool waits for its running jobs when destroyed, so this
    // way a slow book cannot hold up the program's exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Both the setter and the callers go through this reference. Until a reader is set the
// std::function is empty and tests as false, which callers must check, since calling an empty one
// throws.
MetaSheetController::FileMetadataReader& fileMetadataReader()
{
    static MetaSheetController::FileMetadataReader reader;
    return reader;
}

// Reads the size from the picture's header first, so a large one can be scaled while it is
// decoded: 2400 by 3600 becomes 800 by 1200, while 900 by 1200 stays as it is. The bounding box is
// square, so a rotation applied by the automatic transform cannot break the limit. A file that is
// no picture gives a null image.
QImage readPicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxCoverSide)
        reader.setScaledSize(size.scaled(kMaxCoverSide, kMaxCoverSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

// ---- the cover well -------------------------------------------------------------------------------

CCoverView::CCoverView(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("coverField"));
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFixedSize(kWellSize);
    setFrameShape(QFrame::StyledPanel);
    setToolTip(tr("Drop a picture here to make it the book's cover."));
}

// Keeps the full image in m_image and draws only a scaled copy: 800 by 1200 is shown as 141 by
// 212. It leaves m_dragged alone, so a cover set by the sheet is not mistaken for one the user
// dropped. A null image clears the picture and shows the text instead.
void CCoverView::setCoverImage(const QImage& image)
{
    m_image = image;
    if (image.isNull()) {
        setPixmap(QPixmap());
        setText(tr("No Cover"));
        return;
    }
    setPixmap(QPixmap::fromImage(image.scaled(kWellSize - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool CCoverView::takeDroppedFile(const QString& path)
{
    const QImage image = readPicture(path);
    if (image.isNull())
        return false;
    // The picture is kept at its read size, not the well's, because this is what OK writes to the
    // cover file.
    m_dragged = image;
    setCoverImage(image);
    return true;
}

// Any local file is let in here, because whether it is a picture is found out only by reading it
// on the drop.
void CCoverView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasImage() || !wf::DroppedFiles::localPaths(data).isEmpty())
        event->acceptProposedAction();
}

void CCoverView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            m_dragged = image;
            setCoverImage(image);
            event->acceptProposedAction();
        }
        return;
    }
    // Only the first of several files is tried. If it is no picture, the drop is not accepted and
    // the shown cover stays.
    const QStringList paths = wf::DroppedFiles::localPaths(data);
    if (!paths.isEmpty() && takeDroppedFile(paths.first()))
        event->acceptProposedAction();
}

// ---- the sheet -------------------------------------------------------------------------------------------

MetaSheetController* MetaSheetController::editBookMetaInfo(const QVariantMap& item, QWidget* window)
{
    // A missing "book" entry or an object of another class casts to null, so no sheet is made.
    if (!qobject_cast<Article*>(item.value(QStringLiteral("book")).value<QObject*>()))
        return nullptr;
    auto* sheet = new MetaSheetController(item, window);
    // open() returns at once, and the result arrives through the finished signal. The sheet
    // deletes itself after closing, so a caller must not keep the returned pointer beyond that.
    sheet->open();
    return sheet;
}

MetaSheetController::MetaSheetController(const QVariantMap& item, QWidget* window)
    : QDialog(window),
      curArticle(qobject_cast<Article*>(item.value(QStringLiteral("book")).value<QObject*>())),
      m_item(item)
{
    setObjectName(QStringLiteral("EditMetaInfoSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    // With a parent window only that window is blocked; without one, the whole application is.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(tr("Book Info"));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_coverField = new CCoverView(this);
    top->addWidget(m_coverField, 0, Qt::AlignTop);
    auto* form = new QFormLayout;
    // Makes one labelled line and adds it to the form, so the order of the calls below is the
    // order of the rows. The object name lets the line be found by findChild.
    const auto field = [this, form](const QString& label, const char* name) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QLatin1String(name));
        form->addRow(label, f);
        return f;
    };
    m_titleField = field(tr("Title:"), "titleField");
    m_authorField = field(tr("Author:"), "authorField");
    m_publisherField = field(tr("Publisher:"), "publisherField");
    m_publishDateField = field(tr("Date:"), "publishDateField");
    m_categoryField = field(tr("Category:"), "categoryField");
    m_languageField = field(tr("Language:"), "languageField");
    m_isbnField = field(tr("ISBN:"), "isbnField");
    m_descriptionField = new QPlainTextEdit(this);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    form->addRow(tr("Description:"), m_descriptionField);
    // Which file this is: books of one title (editions, formats) differ here.
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
    // A file name may hold characters that look like markup. Plain text shows them as they are,
    // where QLabel would otherwise guess the format.
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fileLabel->setWordWrap(true);
    form->addRow(tr("File:"), m_fileLabel);
    top->addLayout(form, 1);
    layout->addLayout(top);

    auto* buttons = new QDialogButtonBox(this);
    // Checked once, while building: a reader registered later adds no button to an open sheet, and
    // m_restoreButton stays null.
    if (fileMetadataReader()) {
        m_restoreButton = buttons->addButton(tr("Restore"), QDialogButtonBox::ResetRole);
        m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
        m_restoreButton->setToolTip(tr("Take the title, author, cover and the rest from the book file again."));
        connect(m_restoreButton, &QPushButton::clicked, this, &MetaSheetController::restoreMetaInfo);
    }
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, [this] { dismissMetaSheet(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { dismissMetaSheet(0); });
    layout->addWidget(buttons);
    // Every way of ending the dialog comes through here, Escape included, which ends it with code
    // 0 and so saves nothing.
    connect(this, &QDialog::finished, this, &MetaSheetController::metaSheetDidEnd);

    Article* book = curArticle;
    if (!book)
        return;
    m_titleField->setText(book->bookTitle());
    m_authorField->setText(book->author());
    m_publisherField->setText(book->publisher());
    m_publishDateField->setText(book->date());
    m_categoryField->setText(book->category());
    m_languageField->setText(book->language());
    m_isbnField->setText(book->isbn());
    m_descriptionField->setPlainText(book->pureDescription());
    m_fileLabel->setText(fileDescription(book->fileURL().toLocalFile()));
    m_fileLabel->setToolTip(QDir::toNativeSeparators(book->fileURL().toLocalFile()));

    // The article's own image comes first, then the caller's "icover". Only when both are null is
    // the book file read.
    QImage cover = book->coverImage();
    if (cover.isNull())
        cover = qvariant_cast<QImage>(item.value(QStringLiteral("icover")));
    m_coverField->setCoverImage(cover);
    if (!cover.isNull())
        return;
    // The book's own cover, read on the queue of cover jobs.
    const QString path = item.value(QStringLiteral("url")).toUrl().toLocalFile();
    const std::optional<wf::BookFormat> format = wf::BookFormats::formatForExtension(QFileInfo(path).suffix());
    // An empty path, an unknown extension or a format without a cover function leaves the well at
    // "No Cover".
    if (path.isEmpty() || !format || !format->coverThumbnail)
        return;
    const wf::CoverThumbnailFunction reader = format->coverThumbnail;
    // The job carries this guarded pointer but does not look at it; it is tested only back on the
    // interface thread, where widgets are deleted. The job captures neither the sheet nor the
    // article, so both may go while it runs.
    QPointer<CCoverView> well(m_coverField);
    coverQueue().start([reader, path, well] {
        const QImage image = reader(path, QSize(kMaxCoverSide, kMaxCoverSide));
        if (image.isNull())
            return;
        // The application object is the target because the sheet may be gone by now. The instance
        // is checked first, as a job can outlast it during exit.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [well, image] {
                    // A picture that reached the well while the job ran, such as a dropped one, is
                    // not overwritten.
                    if (well && well->coverImage().isNull())
                        well->setCoverImage(image);
                },
                Qt::QueuedConnection);
    });
}

QString MetaSheetController::fileDescription(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    const std::optional<wf::BookFormat> format = wf::BookFormats::formatForExtension(file.suffix());
    // Without a known label the extension in capitals stands in: "notes.xyz" gives "XYZ". The
    // three texts are then filled in by one call, so a "%2" inside a file name is not taken for a
    // placeholder.
    const QString name = format && !format->label.isEmpty() ? format->label : file.suffix().toUpper();
    //: A book's file: its name, its format, and the folder it is in.
    return tr("%1 (%2) in %3").arg(file.fileName(), name, QDir::toNativeSeparators(file.absolutePath()));
}

void MetaSheetController::setFileMetadataReader(FileMetadataReader reader)
{
    fileMetadataReader() = std::move(reader);
}

// Fills the widgets only; the article and the cover file stay untouched until OK. Each check
// returns before the first field is set, so a missing file or empty metadata leaves what the user
// has typed.
void MetaSheetController::restoreMetaInfo()
{
    Article* book = curArticle;
    if (!book || !fileMetadataReader())
        return;
    const QString path = book->fileURL().toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QVariantMap meta = fileMetadataReader()(path);
    if (meta.isEmpty())
        return;
    const auto text = [&meta](const char* key) { return meta.value(QLatin1String(key)).toString(); };
    m_titleField->setText(text("title"));
    m_authorField->setText(text("author"));
    m_publisherField->setText(text("publisher"));
    m_publishDateField->setText(text("publishDate"));
    m_categoryField->setText(text("category"));
    m_languageField->setText(text("language"));
    m_isbnField->setText(text("isbn"));
    // Descriptions are often HTML: the sheet shows their text.
    m_descriptionField->setPlainText(QTextDocumentFragment::fromHtml(text("description")).toPlainText().trimmed());
    // An existing file at the cover path means the user gave the book a cover. Without one the
    // well is left as it is and m_coverRestored stays false.
    const QString coverPath = book->coverPath();
    if (coverPath.isEmpty() || !QFileInfo::exists(coverPath))
        return;
    // The user's cover stands in for the file's own: that one is shown.
    const std::optional<wf::BookFormat> format = wf::BookFormats::formatForExtension(QFileInfo(path).suffix());
    _orgCover = format && format->coverThumbnail ? format->coverThumbnail(path, QSize(kMaxCoverSide, kMaxCoverSide))
                                                 : QImage();
    m_coverRestored = true;
    m_coverField->setCoverImage(_orgCover);
}

void MetaSheetController::dismissMetaSheet(int tag)
{
    done(tag);
}

// Runs after the dialog has ended but while its widgets still exist. The article is held by a
// QPointer, so if it was deleted while the sheet was open, OK does nothing.
void MetaSheetController::metaSheetDidEnd(int returnCode)
{
    Article* book = curArticle;
    if (returnCode != 1 || !book)
        return;
    book->setTitle(m_titleField->text());
    book->setAuthor(m_authorField->text());
    book->setPublisher(m_publisherField->text());
    book->setDate(m_publishDateField->text());
    book->setCategory(m_categoryField->text());
    book->setLanguage(m_languageField->text());
    book->setIsbn(m_isbnField->text());
    book->setHeadlines(m_descriptionField->toPlainText());

    QVariantMap userInfo{{QStringLiteral("book"), QVariant::fromValue<QObject*>(book)}};
    // Three cases follow: restored with no dropped picture removes the cover file, a dropped
    // picture replaces it, and with neither the cover is not touched.
    const QImage dragged = m_coverField->draggedCoverImage();
    const QString coverPath = book->coverPath();
    if (m_coverRestored && dragged.isNull()) {
        // Back to the file's own cover: the user's goes.
        if (!coverPath.isEmpty())
            QFile::remove(coverPath);
        book->setCoverImage(_orgCover);
        // "newcover" is added only for a real image. After a restore to a file without a cover,
        // receivers get just "book".
        if (!_orgCover.isNull())
            userInfo.insert(QStringLiteral("newcover"), _orgCover);
    } else if (!dragged.isNull() && !coverPath.isEmpty()) {
        QString error;
        // The file is written before the article takes the image, so after a failure the article
        // still shows the old cover. The text fields are saved all the same.
        if (Database::writeThumbnail(dragged, coverPath, &error)) {
            book->setCoverImage(dragged);
            userInfo.insert(QStringLiteral("newcover"), dragged);
        } else {
            wf::AlertRequest alert;
            alert.message = tr("The new cover of “%1” could not be saved.").arg(book->title());
            alert.informativeText = tr("“%1”: %2. The book keeps its cover.").arg(coverPath, error);
            wf::Alerts::report(alert);
        }
    }
    // The article's own database is preferred to the shared one. With neither, the changes stay in
    // the article alone.
    if (Database* db = book->database() ? book->database() : Database::sharedDatabase())
        db->updateArticleMeta(book);
    // Posted last, so receivers that read the article or the database find the new values.
    wf::Notify::post(QStringLiteral("CBookMetaChangedNotification"), this, userInfo);
}
