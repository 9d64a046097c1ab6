#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cstdio>

namespace wf {

bool writeFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool copyFileAtomically(const QString& from, const QString& to)
{
    const QString temp = QDir(QFileInfo(to).path())
                             .filePath(QStringLiteral(".wftmp-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!QFile::copy(from, temp)) {
        QFile::remove(temp);
        return false;
    }
    // rename() over an existing file is refused by QFile; the POSIX rename
    // replaces it in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace wf
