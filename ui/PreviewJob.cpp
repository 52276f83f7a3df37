#include "ui/PreviewJob.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "ui/FileColumns.h"
#include "ui/FileTypes.h"

#include <algorithm>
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
    if (source.compressed &&
        (source.storedSize > kPreviewMostStoredBytes || source.unpackedSize > kPreviewMostExpandedBytes)) {
        source.error = "This file is too large to preview: it would have to be expanded to " +
                       FormatKiloBytes(source.unpackedSize) + ".";
        return source;
    }
    const std::uint32_t wanted =
        source.compressed ? source.storedSize : std::min(source.storedSize, kPreviewMostStoredBytes);
    if (!archive.ReadFileDataStart(file, wanted, source.bytes)) {
        source.error = "The file's data cannot be read from the archive.";
        return source;
    }
    source.truncated = source.bytes.size() < source.storedSize;
    return source;
}

PreviewResult BuildPreview(PreviewSource source, const NameCodec& codec) {
    PreviewResult result;
    if (!source.error.empty()) {
        result.error = std::move(source.error);
        return result;
    }
    if (source.compressed) {
        PakBuffer buffer;
        if (!buffer.Allocate(static_cast<std::uint32_t>(source.bytes.size()), false)) {
            result.error = "There is not enough memory to preview this file.";
            return result;
        }
        std::copy(source.bytes.begin(), source.bytes.end(), buffer.GetData());
        buffer.SetUnpackedSize(source.unpackedSize);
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

    result.kind = ClassifyPreview(source.name, source.typeIsText, result.data);
    switch (result.kind) {
        case PreviewKind::Image:
            if (IsTga(source.name)) {
                result.isTga = true;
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
