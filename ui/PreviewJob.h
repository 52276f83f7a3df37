// The preview pane's work on an entry: what is read from the archive on the window's thread
// (bounded), and what is made of it off that thread (expanded, classified, converted).
#pragma once

#include "document/NameCodec.h"
#include "ui/PreviewContent.h"
#include "ui/TgaDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

class PakArchive;
class PakFile;

// An entry's stored bytes are read up to this much; a raw entry larger than that previews its start.
inline constexpr std::uint32_t kPreviewMostStoredBytes = 16u << 20;
// A compressed entry is expanded only up to this unpacked size; a larger one is not previewed.
inline constexpr std::uint32_t kPreviewMostExpandedBytes = 64u << 20;
// What the pane shows when the memory for a preview cannot be had.
inline constexpr const char* kPreviewNoMemoryText = "There is not enough memory to preview this file.";
// The text view shows at most this much of an entry's start.
inline constexpr std::size_t kPreviewMostTextBytes = 1u << 20;

// What the window's thread copies out of the archive: the archive is not touched again.
struct PreviewSource {
    std::string name;  // archive bytes
    bool typeIsText = false;
    bool compressed = false;
    std::uint32_t storedSize = 0;
    std::uint32_t unpackedSize = 0;
    // The stored bytes read: all of them, or the start of a raw entry (truncated).
    std::vector<std::uint8_t> bytes;
    bool truncated = false;
    // Set when nothing can be previewed; the pane shows it instead.
    std::string error;
};

// Reads an entry for the preview: a raw entry's first kPreviewMostStoredBytes, a compressed
// entry's stored bytes when they and its unpacked size are within the limits.
PreviewSource ReadPreviewSource(PakArchive& archive, const PakFile* file);

struct PreviewResult {
    PreviewKind kind = PreviewKind::Binary;
    // The entry's unpacked bytes, or their start when `partial`.
    std::vector<std::uint8_t> data;
    bool partial = false;
    // Text: the start converted to UTF-8 from the archive's code page; Binary: the hex view.
    std::string text;
    // A TGA image, decoded (the toolkit reads the other image formats itself).
    bool isTga = false;
    TgaImage tga;
    // Why nothing (or no image) can be shown; empty when all went well.
    std::string error;
    // A line under the preview: "Showing the first 16,0 MB of 500,0 MB." and the like; may be empty.
    std::string note;
};

// Off the window's thread: expands the bytes, decides the kind and prepares its text or image.
// A gzip-compressed image (.svgz) is expanded to at most kPreviewMostExpandedBytes; a lack of
// memory anywhere becomes the result's error, never an exception.
PreviewResult BuildPreview(PreviewSource source, const NameCodec& codec);
