/*
 * Saves a text as a rich text file at a place the user picks, and answers the path written. The
 * answer is empty when there is no text, when the user cancels and when writing fails; only the
 * failure shows an alert. A runner set beforehand takes the place of the save dialog.
 */
#include "shelf/ShelfListExport.h"

#include "foundation/RTFText.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace ShelfListExport {

namespace {

// Made on first use, so a runner can be set at any point of the start-up.
SavePanelRunner& runner()
{
    static SavePanelRunner r;
    return r;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ShelfListExport", text);
}

} // namespace

// An empty runner brings the dialog back.
void setSavePanelRunner(SavePanelRunner r)
{
    runner() = std::move(r);
}

QString exportList(const QString& text, const QString& name, QWidget* parent)
{
    if (text.isEmpty())
        return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // A name may hold a "/" (a collection's name is free text).
    QString fileName = name.isEmpty() ? tr("Untitled") : name;
    // "Maths/Logic" is proposed as "Maths-Logic.rtf".
    fileName.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString proposed = QDir(folder).filePath(fileName + QStringLiteral(".rtf"));
    QString path;
    if (runner()) {
        // The runner gets the full proposed path, and its answer is used as it is, with no suffix
        // added.
        path = runner()(proposed, parent);
    } else {
        QFileDialog dialog(parent, tr("Export List"), folder, tr("Rich Text (*.rtf)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Completes a name typed without a suffix: "Papers" becomes "Papers.rtf".
        dialog.setDefaultSuffix(QStringLiteral("rtf"));
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return {};
    QString reason;
    if (wf::writeFileAtomically(path, wf::RTFText::rtfFromPlainText(text), &reason))
        return path;
    wf::AlertRequest failed;
    failed.message = tr("The file “%1” could not be written.").arg(QFileInfo(path).fileName());
    failed.informativeText = reason;
    failed.parent = parent;
    wf::Alerts::run(failed);
    return {};
}

} // namespace ShelfListExport
