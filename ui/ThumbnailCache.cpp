/*
 * Shrinks decoded pictures into thumbnails, keeps the results within a byte budget and orders the
 * requests still waiting. A TGA entry passes from its stored bytes through expansion, a size check
 * and DecodeTga to MakeThumbnail. The cache and the queue each pair a list, which holds the order,
 * with a map from key to list position, so every item added or removed has to change both. The
 * queue also keeps the keys in view, which SetInView has to fill before Request accepts anything.
 */
#include "ui/ThumbnailCache.h"

#include "archive/AsciiCase.h"
#include "archive/PakBuffer.h"
#include "ui/PreviewContent.h"
#include "ui/PreviewJob.h"
#include "ui/TgaDecoder.h"

#include <algorithm>
#include <functional>
#include <new>

std::size_t ThumbnailKeyHash::operator()(const ThumbnailKey& key) const {
    std::size_t hash = std::hash<const void*>()(key.file);
    const auto mix = [&hash](std::size_t value) {
        // The shifts make the result depend on field order, so swapping the offset and the stored
        // size normally gives another hash.
        hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    };
    mix(std::size_t(key.archive));
    mix(key.offset);
    mix(key.storedSize);
    mix(key.unpackedSize);
    mix(std::size_t(key.source));
    return hash;
}

bool IsThumbnailCandidate(std::string_view name, std::uint32_t storedSize, std::uint32_t unpackedSize) {
    if (storedSize == 0 || unpackedSize == 0 || storedSize > kThumbnailMostStoredBytes ||
        unpackedSize > kThumbnailMostUnpackedBytes)
        return false;
    const std::string_view extension = GetPreviewExtension(name);
    for (const std::string_view image : GetDefaultImageExtensions())
        if (EqualsNoCase(extension, image)) return true;
    return false;
}

Thumbnail MakeThumbnail(std::span<const std::uint8_t> rgba, int width, int height, int side) {
    Thumbnail result;
    // Dividing instead of multiplying cannot overflow. With width and height 10, 396 bytes give 99
    // pixels and 9 whole rows, fewer than 10, so the input is refused before a row is read.
    if (width <= 0 || height <= 0 || side <= 0 || rgba.size() / 4 / std::size_t(width) < std::size_t(height))
        return result;
    int outWidth = width;
    int outHeight = height;
    if (width > side || height > side) {
        if (width >= height) {
            outWidth = side;
            // A very flat picture still gets one row: 1000 x 10 at side 32 gives 10 * 32 / 1000 =
            // 0, raised to 1.
            outHeight = std::max(1, int(std::int64_t{height} * side / width));
        } else {
            outHeight = side;
            outWidth = std::max(1, int(std::int64_t{width} * side / height));
        }
    }
    result.width = outWidth;
    result.height = outHeight;
    result.rgba.resize(std::size_t(outWidth) * std::size_t(outHeight) * 4);
    for (int y = 0; y < outHeight; ++y) {
        // Neighbouring spans share their boundary, so each source row counts in exactly one target
        // row: 100 rows into 32 gives 0 to 3, 3 to 6 and finally 96 to 100, ends excluded.
        const std::int64_t top = std::int64_t{y} * height / outHeight;
        const std::int64_t bottom = std::max(top + 1, std::int64_t{y + 1} * height / outHeight);
        for (int x = 0; x < outWidth; ++x) {
            const std::int64_t left = std::int64_t{x} * width / outWidth;
            const std::int64_t right = std::max(left + 1, std::int64_t{x + 1} * width / outWidth);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::int64_t sy = top; sy < bottom; ++sy) {
                const std::uint8_t* row = rgba.data() + (std::size_t(sy) * std::size_t(width)) * 4;
                for (std::int64_t sx = left; sx < right; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[std::size_t(sx) * 4 + std::size_t(c)];
            }
            const std::uint64_t count = std::uint64_t(bottom - top) * std::uint64_t(right - left);
            std::uint8_t* out =
                result.rgba.data() + (std::size_t(y) * std::size_t(outWidth) + std::size_t(x)) * 4;
            // Half the count is added to round to nearest: a sum of 7 over 4 pixels gives 2, not
            // 1.
            for (int c = 0; c < 4; ++c) out[c] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return result;
}

Thumbnail MakeTgaThumbnail(PreviewSource source, int side) {
    try {
        if (!source.error.empty() || source.truncated) return {};
        std::vector<std::uint8_t> data;
        if (source.compressed) {
            PakBuffer buffer;
            if (!buffer.Allocate(static_cast<std::uint32_t>(source.bytes.size()), false)) return {};
            std::copy(source.bytes.begin(), source.bytes.end(), buffer.GetData());
            buffer.SetUnpackedSize(source.unpackedSize);
            source.bytes = {};
            if (!buffer.Uncompress()) return {};
            data.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
        } else {
            data = std::move(source.bytes);
        }
        // Width and height stand at bytes 12 to 15 of the header, little-endian.
        if (data.size() < 18) return {};
        const std::size_t width = data[12] | (std::size_t(data[13]) << 8);
        const std::size_t height = data[14] | (std::size_t(data[15]) << 8);
        if (width * height * 4 > kThumbnailMostDecodedBytes) return {};
        TgaImage image;
        std::string error;
        if (!DecodeTga(data, image, error)) return {};
        data = {};
        return MakeThumbnail(image.pixels, image.width, image.height, side);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

const Thumbnail* ThumbnailCache::Find(const ThumbnailKey& key) {
    const auto found = m_index.find(key);
    if (found == m_index.end()) return nullptr;
    // Relinking the node leaves its iterator valid, so the index needs no update.
    m_items.splice(m_items.begin(), m_items, found->second);
    return &found->second->second;
}

bool ThumbnailCache::Insert(const ThumbnailKey& key, Thumbnail thumbnail) {
    const auto found = m_index.find(key);
    // The old item goes first so that its bytes do not count against the new one; a replacement
    // then refused for its size leaves the key without a thumbnail.
    if (found != m_index.end()) Drop(found->second);
    // Without this test the loop would empty the whole cache for a picture that still could not
    // fit.
    if (thumbnail.GetBytes() > m_budget) return false;
    while (!m_items.empty() && m_bytes + thumbnail.GetBytes() > m_budget) Drop(std::prev(m_items.end()));
    // Counted before the move below, which takes the pixels out of thumbnail.
    m_bytes += thumbnail.GetBytes();
    m_items.emplace_front(key, std::move(thumbnail));
    m_index[key] = m_items.begin();
    return true;
}

// The list node goes last, because the other two steps read from it.
void ThumbnailCache::Drop(std::list<Item>::iterator item) {
    m_bytes -= item->second.GetBytes();
    m_index.erase(item->first);
    m_items.erase(item);
}

void ThumbnailCache::Clear() {
    m_items.clear();
    m_index.clear();
    m_bytes = 0;
}

void ThumbnailQueue::SetInView(std::span<const ThumbnailKey> keys) {
    m_inView.clear();
    for (const ThumbnailKey& key : keys) m_inView[key] = true;
    for (auto item = m_order.begin(); item != m_order.end();) {
        if (m_inView.count(*item)) {
            ++item;
            continue;
        }
        m_waiting.erase(*item);
        item = m_order.erase(item);
    }
}

bool ThumbnailQueue::Request(const ThumbnailKey& key) {
    if (!m_inView.count(key)) return false;
    const auto found = m_waiting.find(key);
    if (found != m_waiting.end()) {
        m_order.splice(m_order.begin(), m_order, found->second);
        return true;
    }
    m_order.push_front(key);
    m_waiting[key] = m_order.begin();
    return true;
}

std::optional<ThumbnailKey> ThumbnailQueue::TakeNext() {
    if (m_order.empty()) return std::nullopt;
    // Copied, because pop_front destroys the element. The key stays in view and can be requested
    // again.
    const ThumbnailKey key = m_order.front();
    m_order.pop_front();
    m_waiting.erase(key);
    return key;
}

// The view set goes too, so requests are refused until the next SetInView.
void ThumbnailQueue::Clear() {
    m_order.clear();
    m_waiting.clear();
    m_inView.clear();
}
