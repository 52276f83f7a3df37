// What the file services of every system share: the members written over the system's own
// calls alone.
#include "archive/FileServices.h"

#include <cerrno>

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_descriptor = other.m_descriptor;
        other.m_descriptor = -1;
    }
    return *this;
}

bool FileHandle::ReadAt(void* data, std::size_t count, std::uint64_t offset) const {
    auto got = ReadSomeAt(data, count, offset);
    if (!got) return false;
    if (*got != count) {
        errno = EIO;
        return false;
    }
    return true;
}

bool NewFileWriter::Append(const void* data, std::size_t count) {
    if (!m_file.IsOpen()) {
        errno = EBADF;
        return false;
    }
    if (count == 0) return true;
    if (!m_file.WriteAt(data, count, m_size)) return false;
    m_size += count;
    return true;
}
