// Storage for the archive's records: slabs of slots reused through a free list, and a test
// whether an address is a live record of the pool that never reads through the address. A live
// record may be set aside (detached): it is then not live but keeps its slot and its contents
// until it is made live again or destroyed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archive/FileServices.h"

template <class Record>
class PakRecordPool {
public:
    PakRecordPool() = default;
    PakRecordPool(const PakRecordPool&) = delete;
    PakRecordPool& operator=(const PakRecordPool&) = delete;
    ~PakRecordPool() { Clear(); }

    // A new record holding its members' default values; null when memory cannot be had. Not
    // value-initialised: that would zero the whole slot before the members are set anyway.
    Record* Create() {
        Slot* slot = m_free;
        if (slot) {
            std::memcpy(&m_free, slot->bytes, sizeof m_free);
        } else {
            if (m_untouched == m_untouchedEnd && !AddSlab(m_nextSlabSize)) return nullptr;
            slot = m_untouched++;  // records made one after another lie side by side
            ++m_slabs[m_newestSlab].handedOut;
        }
        Record* record = ::new (static_cast<void*>(slot->bytes)) Record;
        SetState(slot, kLive);
        return record;
    }

    // Makes room for `count` more records in one slab, so that a load allocates once; the
    // caller has checked that the count is plausible. False when memory cannot be had.
    bool Reserve(std::size_t count) {
        const std::size_t untouched = static_cast<std::size_t>(m_untouchedEnd - m_untouched);
        if (count <= untouched) return true;
        return AddSlab(count);
    }

    // `record` must be live or detached in this pool.
    void Destroy(Record* record) {
        record->~Record();
        auto* slot = reinterpret_cast<Slot*>(record);
        SetState(slot, kFree);
        std::memcpy(slot->bytes, &m_free, sizeof m_free);
        m_free = slot;
    }

    // `record` must be live (Detach) or detached (Reattach) in this pool.
    void Detach(Record* record) { SetState(reinterpret_cast<Slot*>(record), kDetached); }
    void Reattach(Record* record) { SetState(reinterpret_cast<Slot*>(record), kLive); }

    bool IsLive(const void* address) const { return GetState(address) == kLive; }
    bool IsDetached(const void* address) const { return GetState(address) == kDetached; }

    // Destroys every live record and gives all memory back.
    void Clear() {
        for (Slab& slab : m_slabs) {
            for (std::size_t i = 0; i < slab.handedOut; ++i)
                if (slab.live[i] != kFree) reinterpret_cast<Record*>(slab.slots[i].bytes)->~Record();
        }
        m_slabs.clear();
        m_slabs.shrink_to_fit();
        m_free = nullptr;
        m_untouched = nullptr;
        m_untouchedEnd = nullptr;
        m_newestSlab = 0;
        m_nextSlabSize = kFirstSlabSize;
    }

private:
    struct Slot {
        alignas(Record) unsigned char bytes[sizeof(Record) < sizeof(void*) ? sizeof(void*) : sizeof(Record)];
    };
    // What a handed-out slot holds.
    enum State : unsigned char { kFree = 0, kLive = 1, kDetached = 2 };
    struct Slab {
        std::uintptr_t begin;
        std::size_t count;
        std::size_t handedOut;  // slots from the front ever given out; only their states are set
        std::unique_ptr<Slot[]> slots;
        std::unique_ptr<unsigned char[]> live;
    };
    static constexpr std::size_t kFirstSlabSize = 64;
    static constexpr std::size_t kLargestSlabSize = 65536;

    const Slab* FindSlab(std::uintptr_t address) const {
        auto after = std::upper_bound(m_slabs.begin(), m_slabs.end(), address,
                                      [](std::uintptr_t a, const Slab& slab) { return a < slab.begin; });
        if (after == m_slabs.begin()) return nullptr;
        const Slab& slab = *(after - 1);
        return address < slab.begin + slab.count * sizeof(Slot) ? &slab : nullptr;
    }

    unsigned char GetState(const void* address) const {
        const Slab* slab = FindSlab(reinterpret_cast<std::uintptr_t>(address));
        if (!slab) return kFree;
        const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(address) - slab->begin;
        if (distance % sizeof(Slot) != 0) return kFree;
        const std::size_t at = distance / sizeof(Slot);
        return at < slab->handedOut ? slab->live[at] : static_cast<unsigned char>(kFree);
    }

    void SetState(Slot* slot, State state) {
        const auto address = reinterpret_cast<std::uintptr_t>(slot);
        Slab& slab = const_cast<Slab&>(*FindSlab(address));
        slab.live[(address - slab.begin) / sizeof(Slot)] = state;
    }

    // The newest slab's untouched slots are given up; Reserve is called on an empty pool.
    bool AddSlab(std::size_t count) {
        std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[count]);
        // Left unset: a flag is written when its slot is first handed out, so a large reserve
        // costs no memory until it is used.
        std::unique_ptr<unsigned char[]> live(new (std::nothrow) unsigned char[count]);
        if (!slots || !live) return false;
        // A slab as large as a whole archive's records is written through at once; large pages
        // spare most of the page faults.
        AdviseLargePages(slots.get(), count * sizeof(Slot));
        const auto begin = reinterpret_cast<std::uintptr_t>(slots.get());
        auto at = std::upper_bound(m_slabs.begin(), m_slabs.end(), begin,
                                   [](std::uintptr_t a, const Slab& slab) { return a < slab.begin; });
        try {
            at = m_slabs.insert(at, Slab{begin, count, 0, nullptr, nullptr});
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_untouched = slots.get();
        m_untouchedEnd = slots.get() + count;
        m_newestSlab = static_cast<std::size_t>(at - m_slabs.begin());
        at->slots = std::move(slots);
        at->live = std::move(live);
        m_nextSlabSize = std::min(std::max(count, m_nextSlabSize) * 2, kLargestSlabSize);
        return true;
    }

    std::vector<Slab> m_slabs;    // ascending by address
    Slot* m_free = nullptr;       // slots given back, each holding the next one's address
    Slot* m_untouched = nullptr;  // the newest slab's slots not handed out yet
    Slot* m_untouchedEnd = nullptr;
    std::size_t m_newestSlab = 0;  // where in m_slabs the untouched slots lie
    std::size_t m_nextSlabSize = kFirstSlabSize;
};
