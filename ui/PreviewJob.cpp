/*
 * Turns one archive entry into something a preview pane can show, in two steps joined by a
 * PreviewSource. ReadPreviewSource is the step that touches the archive: it copies out the stored
 * bytes within fixed limits, or leaves an error text. BuildPreview works on that copy alone: it
 * expands the bytes, has them classified and prepares text, a hex view or a decoded TGA image. An
 * error from the first step passes through the second unchanged, so the two can be chained without
 * a check between them.
 */
#include "ui/PreviewJob.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "ui/FileColumns.h"
#include "ui/FileTypes.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

namespace {

bool IsTga(std::string_view name) { return EqualsNoCase(GetPreviewExtension(name), "tga"); }

}  // namespace

PreviewSource ReadPreviewSource(PakArchive& archive, const PakFile* file) {
    PreviewSource source;
    if (!archive.IsLiveFile(file)) {
        source.error = "The file is no longer in the archive.";
        return source;
    }
    source.name = std::string(file->GetName());
    const int icon = LookUpFileType(file->GetExtension()).icon;
    source.typeIsText = icon == FileIconText || icon == FileIconConfiguration;
    source.compressed = file->IsCompressed();
    source.storedSize = file->GetStoredSize();
    source.unpackedSize = file->GetUnpackedSize();
    // Size refuses compressed entries only: they must be read and expanded whole, while a raw
    // entry can be cut anywhere and still shows its start.
    if (source.compressed &&
        (source.storedSize > kPreviewMostStoredBytes || source.unpackedSize > kPreviewMostExpandedBytes)) {
        source.error = "This file is too large to preview: it would have to be expanded to " +
                       FormatKiloBytes(source.unpackedSize) + ".";
        return source;
    }
    // A compressed entry is within 16 MiB here thanks to the check above; a raw one of 500 MiB is
    // cut to its first 16 MiB.
    const std::uint32_t wanted =
        source.compressed ? source.storedSize : std::min(source.storedSize, kPreviewMostStoredBytes);
    if (!archive.ReadFileDataStart(file, wanted, source.bytes)) {
        source.error = "The file's data cannot be read from the archive.";
        return source;
    }
    source.truncated = source.bytes.size() < source.storedSize;
    return source;
}

namespace {

// A gzip stream (an .svgz image) expanded, but to no more than the pane's limit; false with
// `error` set when it is damaged or larger.
bool ExpandGzipBounded(std::vector<std::uint8_t>& data, std::string& error) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer. A failed start is
    // thrown as a lack of memory, which BuildPreview turns into an error text.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    // Runs inflateEnd on every way out below, the throw included; made only once the stream was
    // set up.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, &inflateEnd);
    std::vector<std::uint8_t> expanded;
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // Tested before each growth, so the buffer stays within 64 MiB and the resize below adds
        // at least one byte for inflate to fill.
        if (expanded.size() >= kPreviewMostExpandedBytes) {
            error = "This image is too large to preview: it expands to more than " +
                    std::to_string(kPreviewMostExpandedBytes >> 20) + " MiB.";
            return false;
        }
        const std::size_t at = expanded.size();
        expanded.resize(std::min<std::size_t>(kPreviewMostExpandedBytes, at + (std::size_t{1} << 20)));
        stream.next_out = expanded.data() + at;
        stream.avail_out = static_cast<uInt>(expanded.size() - at);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        expanded.resize(expanded.size() - stream.avail_out);
        if (result == Z_STREAM_END) break;
        // Input used up with output room to spare means the stream stops before its end, and
        // another round would get no further. With the output full, zlib may still hold bytes
        // back, so the loop goes on.
        if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            error = "The image cannot be read: its compressed data is damaged.";
            return false;
        }
    }
    data = std::move(expanded);
    return true;
}

PreviewResult BuildPreviewOrThrow(PreviewSource source, const NameCodec& codec) {
    PreviewResult result;
    if (!source.error.empty()) {
        result.error = std::move(source.error);
        return result;
    }
    if (source.compressed) {
        PakBuffer buffer;
        if (!buffer.Allocate(static_cast<std::uint32_t>(source.bytes.size()), false)) {
            result.error = kPreviewNoMemoryText;
            return result;
        }
        std::copy(source.bytes.begin(), source.bytes.end(), buffer.GetData());
        buffer.SetUnpackedSize(source.unpackedSize);
        // The buffer has its own copy now; up to 16 MiB are given back before the expansion needs
        // its memory.
        source.bytes.clear();
        source.bytes.shrink_to_fit();
        if (!buffer.Uncompress()) {
            result.error = "The file's data is damaged: it does not expand to its size.";
            return result;
        }
        result.data.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    } else {
        result.data = std::move(source.bytes);
    }
    result.partial = source.truncated;
    if (result.partial) {
        result.note = "Showing the first " + FormatKiloBytes(static_cast<std::uint32_t>(result.data.size())) +
                      " of " + FormatKiloBytes(source.unpackedSize) + ".";
    }

    // Classified only after expansion, because signatures and the text test need the entry's real
    // bytes.
    result.kind = ClassifyPreview(source.name, source.typeIsText, result.data);
    switch (result.kind) {
        case PreviewKind::Image:
            // A compressed image format (.svgz) is expanded here, within the pane's limit, and
            // the toolkit reads the plain form.
            if (result.data.size() >= 2 && result.data[0] == 0x1F && result.data[1] == 0x8B) {
                // On failure the data is still the compressed form, so it is dropped; the kind
                // stays Image and the error says why there is no picture.
                if (!ExpandGzipBounded(result.data, result.error)) result.data.clear();
                break;
            }
            if (IsTga(source.name)) {
                result.isTga = true;
                // DecodeTga leaves a bare reason in the error, which is put behind the pane's own
                // wording.
                if (!DecodeTga(result.data, result.tga, result.error))
                    result.error = "The image cannot be read: " + result.error;
            }
            break;
        case PreviewKind::Text: {
            const std::size_t shown = std::min(result.data.size(), kPreviewMostTextBytes);
            result.text =
                codec.TextToUtf8(std::string_view(reinterpret_cast<const char*>(result.data.data()), shown));
            if (shown < result.data.size() && result.note.empty())
                result.note = "Showing the first " + FormatKiloBytes(static_cast<std::uint32_t>(shown)) + ".";
            break;
        }
        case PreviewKind::Sound:
            break;
        case PreviewKind::Binary:
            result.text = FormatHexDump(result.data);
            if (result.data.size() > kPreviewHexBytes && result.note.empty())
                result.note = "Showing the first " + FormatKiloBytes(std::uint32_t(kPreviewHexBytes)) + ".";
            break;
    }
    return result;
}

}  // namespace

PreviewResult BuildPreview(PreviewSource source, const NameCodec& codec) {
    // No allocation a preview makes may end the program: a lack of memory is shown in the pane.
    try {
        return BuildPreviewOrThrow(std::move(source), codec);
    } catch (const std::bad_alloc&) {
        // Starts from an empty result, as the half-built one was released when the exception left
        // the function.
        PreviewResult result;
        result.error = kPreviewNoMemoryText;
        return result;
    }
}
