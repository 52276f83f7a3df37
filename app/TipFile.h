// The Tip of the Day's tips: reading the tip file, picking the next tip, what the dialog stores.
#pragma once

#include "document/SettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TipFile {
// The longest piece one read takes from a line; a longer line gives several tips.
inline constexpr std::size_t kMaxPieceLength = 1023;

// The tips of a tip file's text: CR LF reads as LF; each line is cut into pieces of at most
// kMaxPieceLength characters (its newline included when it fits); a piece that starts with
// ";", a tab, a newline or a zero byte is skipped; every other piece is a tip as read (up to a
// zero byte inside it), newline and leading blanks included.
std::vector<std::string> ParseTips(std::string_view text);
// None when the file cannot be opened; the tips read so far when reading stops early.
std::optional<std::vector<std::string>> ReadTips(const std::filesystem::path& path);
}  // namespace TipFile

// The state of one run of the Tip of the Day dialog, from opening to its destruction.
class TipOfDayModel {
public:
    // Shown in place of a tip when the list is empty.
    static constexpr const char* kNoTipsText = "Tips file does not exist in the prescribed directory";
    // Drawn beside the bulb.
    static constexpr const char* kHeading = "Did you know...";

    // The dialog opening: reads "NextTip" and "ShowTip", reads the tip file and picks the first
    // tip to show.
    void Open(SettingsStore& settings, const std::filesystem::path& tipFile);
    // The same with the tips given directly; fileOpened false stands for a file that could not
    // be opened.
    void Open(SettingsStore& settings, std::vector<std::string> tips, bool fileOpened);

    // Next Tip (1002) is enabled only when the tip file could be opened.
    bool IsNextTipEnabled() const { return m_fileOpened; }
    // Sets the tip text to the tip at the next position and advances it. A position past the
    // last tip, or a negative one, starts again at the first tip. With no tips the text is
    // kNoTipsText and the position stays.
    void PickNextTip();

    const std::string& GetTipText() const { return m_tipText; }
    bool GetShowAtStartup() const { return m_showAtStartup != 0; }
    int GetNextPosition() const { return m_nextPosition; }

    // "&Close" (or Enter): the check box's state is taken. Escape and the close box do not call
    // this, so the value read at opening stays.
    void AcceptShowAtStartup(bool checked) { m_showAtStartup = checked ? 1 : 0; }
    // When the dialog goes, however it was closed: "ShowTip", then "NextTip".
    void Store(SettingsStore& settings) const;

private:
    int m_showAtStartup = 1;
    std::string m_tipText;
    int m_nextPosition = 0;
    std::vector<std::string> m_tips;
    bool m_fileOpened = false;
};
