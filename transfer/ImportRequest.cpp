/*
 * Packs import source paths into one NUL-separated block and splits it again, and decides whether
 * data is compressed.
 */
#include "transfer/ImportRequest.h"

#include "archive/ArchiveKind.h"

bool CompressesData(const ArchiveKind& kind, int level) { return kind.AllowsCompression() && level != 0; }

std::string BuildSourceBlock(const std::vector<std::string>& sources) {
    std::string block;
    // Starts at 1 for the closing NUL: "a" and "bc" take 1 + 2 + 3 = 6 bytes.
    std::size_t size = 1;
    for (const std::string& source : sources) size += source.size() + 1;
    block.reserve(size);
    for (const std::string& source : sources) {
        block += source;
        block += '\0';
    }
    block += '\0';
    return block;
}

std::vector<std::string> ParseSourceBlock(std::string_view block) {
    std::vector<std::string> sources;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\0', start);
        // A last path without its NUL still counts; start then passes the block's end.
        if (end == std::string_view::npos) end = block.size();
        if (end == start) break;
        sources.emplace_back(block.substr(start, end - start));
        start = end + 1;
    }
    return sources;
}
