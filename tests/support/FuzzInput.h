#pragma once
// The input of a fuzz target as a book file: the bytes live in an anonymous
// memory file that readers open again by its /proc path, like any book on
// disk, without touching the file system.
#include <QString>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace wftest {

class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* name) : m_fd(memfd_create(name, 0)) {}
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's bytes; false when they could not be written.
    bool write(const uint8_t* data, size_t size)
    {
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0)
            return false;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

} // namespace wftest
