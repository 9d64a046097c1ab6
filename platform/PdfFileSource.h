#pragma once
// A PDF file as libqpdf reads it, through blocks read whole and kept. qpdf's
// own file source reads through the C library's stream, which goes back to
// the kernel for each line of a cross-reference table it seeks to (a seek
// and a read each): 12 ms of system calls for a 500-page book's table on a
// virtual machine, more than poppler takes to open the book. This source
// reads 64 KB at a time and keeps the last few blocks, so the table, read
// line by line, costs a read a block.
//
// The file is read as it was at opening: one that shrinks under it ends
// where its bytes end. A read error throws std::runtime_error, as qpdf's
// own source does. One thread at a time, as any qpdf source.
#include <QFile>
#include <QString>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

namespace wf {

class PdfFileSource final : public InputSource {
public:
    // Throws std::runtime_error when the file can't be opened for reading.
    explicit PdfFileSource(const QString& path);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_at; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { m_at = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

    static constexpr qint64 kBlock = 64 * 1024;
    static constexpr int kBlocksKept = 8;

private:
    struct Block {
        qint64 start = -1;
        std::vector<char> bytes;
        quint64 used = 0;  // when last read from, to let the oldest go
    };
    // The block holding the offset, read if it isn't kept; null past the end.
    const Block* blockAt(qint64 offset);

    QFile m_file;
    std::string m_name;
    qint64 m_size = 0;
    qint64 m_at = 0;
    Block m_blocks[kBlocksKept];
    quint64 m_uses = 0;
};

} // namespace wf
