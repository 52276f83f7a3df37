// The pictures the large-icon style shows for image entries: how they are made smaller, the
// memory they may hold while the program runs (least recently shown go first), and the order in
// which they are made (only items in view, the newest request first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

// A thumbnail fits in a square of this side, as the large icons do.
inline constexpr int kThumbnailSide = 32;
// What the thumbnails of one run of the program may hold together: 16 MiB, 4,096 full-sized ones.
inline constexpr std::size_t kThumbnailCacheBudget = std::size_t{16} << 20;
// Entries stored larger, or expanding to more, keep their type icon: their bytes are read on the
// window's thread, and these bound each read.
inline constexpr std::uint32_t kThumbnailMostStoredBytes = 4u << 20;
inline constexpr std::uint32_t kThumbnailMostUnpackedBytes = 16u << 20;

// Whether an entry is shown as a thumbnail: a name the preview takes for an image, and bytes
// within the bounds above (an empty entry is no picture).
bool IsThumbnailCandidate(std::string_view name, std::uint32_t storedSize, std::uint32_t unpackedSize);

// A TGA whose pixels would take more than this decoded is not made into a thumbnail: 2048 x
// 2048, against the 64 MiB the preview allows for one picture.
inline constexpr std::size_t kThumbnailMostDecodedBytes = std::size_t{16} << 20;

struct Thumbnail {
    int width = 0;
    int height = 0;
    // width x height pixels of 4 bytes (red, green, blue, alpha), the top row first.
    std::vector<std::uint8_t> rgba;
    std::size_t GetBytes() const { return rgba.size(); }
};

// What names one entry's data while the program runs: the record, and where and how large its
// bytes are (new data for the same record lands elsewhere, so a stale picture is never shown).
struct ThumbnailKey {
    std::uint64_t archive = 0;  // which archive the program had open
    const void* file = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t unpackedSize = 0;
    int source = 0;
    bool operator==(const ThumbnailKey&) const = default;
};

struct ThumbnailKeyHash {
    std::size_t operator()(const ThumbnailKey& key) const;
};

// Scales RGBA pixels down (an average over each target pixel's area) to fit in side x side,
// keeping the aspect ratio; a smaller image is kept as it is. Empty for an empty or inconsistent
// input. May throw std::bad_alloc.
Thumbnail MakeThumbnail(std::span<const std::uint8_t> rgba, int width, int height, int side = kThumbnailSide);

struct PreviewSource;
// A TGA entry's thumbnail from its stored bytes (expanded when compressed), through the
// program's decoder; its size is checked against kThumbnailMostDecodedBytes before anything is
// decoded. Empty when the bytes are damaged, too large or cannot be had in memory; never throws.
Thumbnail MakeTgaThumbnail(PreviewSource source, int side = kThumbnailSide);

// Thumbnails within a budget of bytes; the least recently found or inserted is dropped first.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t budgetBytes = kThumbnailCacheBudget) : m_budget(budgetBytes) {}

    // The thumbnail, now the most recently used; null when there is none.
    const Thumbnail* Find(const ThumbnailKey& key);
    bool Contains(const ThumbnailKey& key) const { return m_index.count(key) != 0; }
    // Keeps the thumbnail (replacing one under the same key), dropping the least recently used
    // until all fit; false, keeping nothing, for one larger than the whole budget.
    bool Insert(const ThumbnailKey& key, Thumbnail thumbnail);
    void Clear();

    std::size_t GetBytes() const { return m_bytes; }
    std::size_t GetCount() const { return m_items.size(); }
    std::size_t GetBudget() const { return m_budget; }

private:
    using Item = std::pair<ThumbnailKey, Thumbnail>;
    void Drop(std::list<Item>::iterator item);

    std::size_t m_budget;
    std::size_t m_bytes = 0;
    std::list<Item> m_items;  // the most recently used first
    std::unordered_map<ThumbnailKey, std::list<Item>::iterator, ThumbnailKeyHash> m_index;
};

// The thumbnails waiting to be made. Only items in view are made: a request for an item that
// is not in view is dropped, and so are waiting requests for items that left it. The newest
// request is taken first, as it is nearest to what the user looks at now.
class ThumbnailQueue {
public:
    // The items now in view, replacing the earlier ones; waiting requests for others are dropped.
    void SetInView(std::span<const ThumbnailKey> keys);
    // Asks for an item's thumbnail; asked again, it becomes the newest. False when it is not in view.
    bool Request(const ThumbnailKey& key);
    // The newest waiting request, taken off the queue.
    std::optional<ThumbnailKey> TakeNext();
    bool IsWaiting(const ThumbnailKey& key) const { return m_waiting.count(key) != 0; }
    std::size_t GetCount() const { return m_order.size(); }
    void Clear();

private:
    std::list<ThumbnailKey> m_order;  // the newest first
    std::unordered_map<ThumbnailKey, std::list<ThumbnailKey>::iterator, ThumbnailKeyHash> m_waiting;
    std::unordered_map<ThumbnailKey, bool, ThumbnailKeyHash> m_inView;
};
