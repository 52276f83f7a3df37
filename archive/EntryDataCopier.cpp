/*
 * Gathers small pieces in memory and hands large ones straight to CopyFrom. The buffer holds one
 * unbroken run of the output, which is written before a piece that does not continue it, would
 * overfill it or bypasses it. Copy can return with bytes still in memory, so a caller must end
 * with Flush.
 */
#include "archive/EntryDataCopier.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>

bool EntryDataCopier::Copy(const FileHandle& source, std::uint64_t from, std::uint64_t count,
                           std::uint64_t to) {
    if (count == 0) return true;
    if (count > kLargestGathered) {
        if (!Flush()) return false;
        return m_out.CopyFrom(source, from, count, to);
    }
    const bool continues = !m_gathered.empty() && m_gatheredAt + m_gathered.size() == to;
    // With 1000 bytes gathered for offset 5000, a piece for 6000 is appended, while one for 7000
    // first writes the run out and starts a new one.
    if (!continues || m_gathered.size() + count > kGatherSize) {
        if (!Flush()) return false;
        m_gatheredAt = to;
    }
    if (m_gathered.capacity() < kGatherSize) m_gathered.reserve(kGatherSize);
    // A piece can straddle the border of two source windows and then takes two rounds.
    while (count > 0) {
        const Window* window = WindowAt(source, from);
        if (!window) return false;
        const std::size_t start = static_cast<std::size_t>(from - window->index * kWindowSize);
        if (start >= window->valid) {  // the source ends early
            errno = EIO;
            return false;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, window->valid - start));
        m_gathered.insert(m_gathered.end(), window->bytes.get() + start, window->bytes.get() + start + take);
        from += take;
        count -= take;
    }
    return true;
}

bool EntryDataCopier::Flush() {
    if (m_gathered.empty()) return true;
    const bool written = m_out.WriteAt(m_gathered.data(), m_gathered.size(), m_gatheredAt);
    m_gatheredAt += m_gathered.size();
    m_gathered.clear();
    return written;
}

const EntryDataCopier::Window* EntryDataCopier::WindowAt(const FileHandle& source, std::uint64_t offset) {
    if (m_windows.empty()) m_windows.resize(kWindowCount);
    const std::uint64_t index = offset / kWindowSize;
    // Each window has one slot it may occupy, found without a search. Neighbouring windows of a
    // source fall into different slots, so reading in sequence does not evict the window just
    // read.
    Window& window = m_windows[(std::hash<const FileHandle*>()(&source) ^ index) % kWindowCount];
    if (window.bytes && window.source == &source && window.index == index) return &window;
    if (!window.bytes) {
        window.bytes.reset(new (std::nothrow) unsigned char[kWindowSize]);
        if (!window.bytes) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    window.source = nullptr;  // not valid until the read succeeds
    const auto got = source.ReadSomeAt(window.bytes.get(), kWindowSize, index * kWindowSize);
    if (!got) return nullptr;
    window.source = &source;
    window.index = index;
    window.valid = *got;
    return &window;
}
