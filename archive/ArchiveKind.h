// The four-byte layout tag at the start of an archive file.
#pragma once

#include "archive/PakLayout.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct ArchiveKind {
    std::array<char, 4> tag{'D', 'O', 'C', 'P'};

    static ArchiveKind Docp() { return FromTag("DOCP"); }
    static ArchiveKind Nork() { return FromTag("NORK"); }
    static ArchiveKind Lsdp() { return FromTag("LSDP"); }

    // Any four bytes; a shorter text is padded with zero bytes.
    static ArchiveKind FromTag(std::string_view text) {
        ArchiveKind kind;
        kind.tag = {0, 0, 0, 0};
        std::memcpy(kind.tag.data(), text.data(), text.size() < 4 ? text.size() : 4);
        return kind;
    }

    // One of the three layouts this program reads and writes.
    bool IsKnown() const { return GetVariant() != nullptr; }
    // Only "DOCP" records carry an unpacked size, so only it may hold compressed entries.
    bool AllowsCompression() const { return GetVariant() && GetVariant()->hasUnpackedSize; }
    // For a tag that is not known: the numbers of "NORK".
    std::uint32_t Version() const { return GetVariant() ? GetVariant()->version : 1u; }
    std::uint32_t HeaderLength() const { return GetVariant() ? GetVariant()->headerLength : 56u; }
    std::uint32_t RecordTailLength() const { return PakLayout::TailLength(AllowsCompression()); }
    // The layout's numbers, or null for a tag that is not known.
    const PakLayout::Variant* GetVariant() const {
        for (const PakLayout::Variant& variant : PakLayout::kVariants) {
            if (std::string_view(tag.data(), tag.size()) == variant.tag) return &variant;
        }
        return nullptr;
    }
    std::string ToString() const { return std::string(tag.data(), tag.size()); }

    friend bool operator==(const ArchiveKind& a, const ArchiveKind& b) { return a.tag == b.tag; }
};
