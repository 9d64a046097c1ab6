// Image format plugins loaded by a worker serve the interface thread after.
#include "platform/ImageFormatsAhead.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#include <gtest/gtest.h>

// Pictures in formats that only plugins read (a book's covers and comic
// pages come in all of them) are read on this thread, and every plugin the
// worker loaded answers here.
TEST(ImageFormatsAhead, PluginsLoadedByTheWorkerReadOnThisThread)
{
    wf::loadImageFormatsAhead();
    QThreadPool::globalInstance()->waitForDone();

    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 10));
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    int tried = 0;
    for (const char* format : {"jpeg", "gif", "webp", "tiff"}) {
        if (!formats.contains(format))
            continue;
        QByteArray bytes;
        {
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            if (!picture.save(&out, format))
                continue; // a plugin that only reads
        }
        ++tried;
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in);
        EXPECT_EQ(reader.format(), QByteArray(format));
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), picture.size()) << format << ": " << reader.errorString().toStdString();
    }
    EXPECT_GT(tried, 0) << "no image format plugin that writes too";
}
