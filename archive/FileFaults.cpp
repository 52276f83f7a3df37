/*
 * Counts file operations by kind and makes a chosen one fail, through a single process-wide
 * instance.
 */
#include "archive/FileServices.h"

FileFaults& FileFaults::Get() {
    static FileFaults faults;
    return faults;
}

void FileFaults::Arm(FileOperation operation, unsigned nth) {
    const int kind = static_cast<int>(operation);
    // Kept as an absolute count: after 3 operations, `nth` 2 fails the 5th; 0 disarms.
    m_failAt[kind] = nth == 0 ? 0 : m_counts[kind] + nth;
}

void FileFaults::Reset() {
    for (int kind = 0; kind < kKinds; ++kind) {
        m_counts[kind] = 0;
        m_failAt[kind] = 0;
    }
    m_bufferedCopy = false;
    m_namedTemporary = false;
    m_bytesWritten = 0;
    m_beforeOperation = nullptr;
}

unsigned FileFaults::GetCount(FileOperation operation) const { return m_counts[static_cast<int>(operation)]; }

bool FileFaults::ShouldFail(FileOperation operation) {
    // Runs before the count goes up, so a hook that arms `nth` 1 fails this very operation.
    if (m_beforeOperation) m_beforeOperation(operation);
    const int kind = static_cast<int>(operation);
    const unsigned count = ++m_counts[kind];
    unsigned failAt = m_failAt[kind];
    if (failAt == 0 || count != failAt) return false;
    // Disarmed once hit: later operations go through.
    m_failAt[kind] = 0;
    return true;
}
