/*
 * Cuts the tip file into tips and walks through them with a position that is kept in the settings
 * between runs. Open loads the position and picks a tip, each PickNextTip moves on, and Store
 * saves where the next run continues.
 */
#include "app/TipFile.h"

#include "document/SettingsKeys.h"

#include <fstream>
#include <iterator>

namespace TipFile {

std::vector<std::string> ParseTips(std::string_view text) {
    std::vector<std::string> tips;
    std::string piece;
    auto finishPiece = [&]() {
        if (!piece.empty()) {
            const char first = piece.front();
            if (first != ';' && first != '\t' && first != '\n' && first != '\0')
                tips.push_back(piece.substr(0, piece.find('\0')));
        }
        piece.clear();
    };
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') continue;  // CR LF is one newline
        piece.push_back(c);
        // A line of 1500 characters and its newline gives pieces of 1023 and 478. Each is judged
        // by its own first character, so a remainder starting with ";" is skipped; after exactly
        // 1023 characters only the newline remains, and it is dropped.
        if (c == '\n' || piece.size() == kMaxPieceLength) finishPiece();
    }
    // Takes a last line that has no newline.
    finishPiece();
    return tips;
}

std::optional<std::vector<std::string>> ReadTips(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseTips(text);
}

}  // namespace TipFile

void TipOfDayModel::Open(SettingsStore& settings, const std::filesystem::path& tipFile) {
    std::optional<std::vector<std::string>> tips = TipFile::ReadTips(tipFile);
    const bool opened = tips.has_value();
    Open(settings, opened ? std::move(*tips) : std::vector<std::string>(), opened);
}

void TipOfDayModel::Open(SettingsStore& settings, std::vector<std::string> tips, bool fileOpened) {
    m_nextPosition = Settings::NextTip.Read(settings);
    m_showAtStartup = Settings::ShowTip.ReadFlag(settings) ? 1 : 0;
    m_tips = std::move(tips);
    m_fileOpened = fileOpened;
    PickNextTip();
}

void TipOfDayModel::PickNextTip() {
    if (m_tips.empty()) {
        m_tipText = kNoTipsText;
        return;
    }
    // The empty list has returned above, so size() - 1 cannot wrap. With 3 tips, position 3
    // restarts at 0 and leaves 1.
    if (m_nextPosition < 0 || static_cast<std::size_t>(m_nextPosition) > m_tips.size() - 1)
        m_nextPosition = 0;
    m_tipText = m_tips[static_cast<std::size_t>(m_nextPosition)];
    ++m_nextPosition;
}

void TipOfDayModel::Store(SettingsStore& settings) const {
    Settings::ShowTip.WriteFlag(settings, m_showAtStartup != 0);
    // This is the position after the tip shown, possibly one past the last; the next pick wraps
    // it.
    Settings::NextTip.Write(settings, m_nextPosition);
}
