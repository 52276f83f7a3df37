// What the preview pane shows for an entry (image, text, sound or a hex view), decided from its
// name and first bytes, and the hex view's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class PreviewKind { Image, Text, Sound, Binary };

// How much of an entry's start the classification looks at, and how much the hex view shows.
inline constexpr std::size_t kPreviewSniffBytes = 64 * 1024;
inline constexpr std::size_t kPreviewHexBytes = 64 * 1024;

// The image extensions the preview knows without being told (lowered, no dot): the toolkit's own
// readers, those of its image-format plugins, and TGA, which the preview decodes itself.
std::span<const std::string_view> GetDefaultImageExtensions();

// The extension of a name (archive bytes or UTF-8): what follows its last dot, when that dot is
// after the last `\` or `/`; empty for none.
std::string_view GetPreviewExtension(std::string_view fileName);

// A RIFF file of form WAVE: "RIFF", four size bytes, "WAVE".
bool IsWaveHeader(std::span<const std::uint8_t> head);

// Whether the bytes read as text of some code page or UTF-8: no NUL in the first
// kPreviewSniffBytes, and no more than one in 32 of them a control character other than tab,
// line feed, carriage return, form feed, vertical tab and the end-of-file mark (0x1A). Bytes
// above 0x7F count as text. Empty bytes count as text.
bool LooksLikeText(std::span<const std::uint8_t> head);

// In this order: Image when the extension is one of imageExtensions (lowered, no dot, ASCII
// case ignored in the name); Sound when the bytes start with a WAVE header (whatever the name);
// Image when they start with the signature of PNG, JPEG, GIF or WebP; Text when the file-type
// table calls the type text (typeIsText) or the bytes look like text; otherwise Binary.
// head is the entry's first bytes (up to kPreviewSniffBytes are looked at).
PreviewKind ClassifyPreview(std::string_view fileName, bool typeIsText, std::span<const std::uint8_t> head,
                            std::span<const std::string_view> imageExtensions = GetDefaultImageExtensions());

// Lines of the first kPreviewHexBytes: an eight-digit hex offset, sixteen bytes in hex in two
// groups of eight, and the bytes again with those outside 0x20..0x7E shown as '.', between bars;
// each line ends in '\n', a short last line keeps the columns. Empty for no bytes.
// "00000000  48 69 0a                                          |Hi.|"
std::string FormatHexDump(std::span<const std::uint8_t> bytes);
