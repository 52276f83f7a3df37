/*
 * Holds the recent archives as an array of paths, newest first. Load and Save move it from and to
 * the settings; adding and removing shift the entries in memory only, so a change outlasts the run
 * only through Save. An empty string marks a free slot, and the menu count stops at the first one.
 * Menu texts are derived from the stored paths on request.
 */
#include "app/RecentFileList.h"

#include "document/SettingsKeys.h"

#include <cstdio>
#include <vector>

namespace {
std::string KeyOfSlot(int index) {
    char key[32];
    std::snprintf(key, sizeof key, Settings::RecentFileKeyFormat, index + 1);
    return key;
}

// Lengths count characters, not bytes: a UTF-8 lead byte starts one.
int CharacterCount(const std::string& text) {
    int count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// The first `count` characters of text.
std::string FirstCharacters(const std::string& text, int count) {
    std::size_t pos = 0;
    for (int seen = 0; pos < text.size(); ++pos) {
        // Stops at the lead byte of the character after the last one wanted, so no multi-byte
        // character is split.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80 && seen++ == count) break;
    }
    return text.substr(0, pos);
}

const std::string kEmpty;
const std::string kEllipsis = "...";
}  // namespace

void RecentFileList::Load(SettingsStore& settings) {
    for (int i = 0; i < kSize; ++i)
        m_names[i] = settings.GetProfileString(Settings::RecentFileSection, KeyOfSlot(i), "");
}

void RecentFileList::Save(SettingsStore& settings) const {
    // Without this, keys of slots emptied since Load would stay in the settings and come back.
    settings.DeleteProfileSection(Settings::RecentFileSection);
    for (int i = 0; i < kSize; ++i)
        if (!m_names[i].empty())
            settings.WriteProfileString(Settings::RecentFileSection, KeyOfSlot(i), m_names[i]);
}

void RecentFileList::Add(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (name.empty()) return;
    // With no match the last slot is the one overwritten.
    int from = kSize - 1;
    for (int i = 0; i < kSize; ++i) {
        if (m_names[i] == name) {
            from = i;
            break;
        }
    }
    for (int i = from; i > 0; --i) m_names[i] = m_names[i - 1];
    m_names[0] = name;
}

void RecentFileList::Remove(int index) {
    if (index < 0 || index >= kSize) return;
    for (int i = index; i < kSize - 1; ++i) m_names[i] = m_names[i + 1];
    m_names[kSize - 1].clear();
}

const std::string& RecentFileList::Get(int index) const {
    return index < 0 || index >= kSize ? kEmpty : m_names[index];
}

int RecentFileList::GetShownCount() const {
    int count = 0;
    while (count < kSize && !m_names[count].empty()) ++count;
    return count;
}

std::string RecentFileList::GetDisplayName(int index, const std::filesystem::path& currentDirectory) const {
    const std::string& name = Get(index);
    if (name.empty()) return name;
    std::filesystem::path path(name);
    // The comparison is by path text; a directory reached through a link under another name does
    // not match.
    if (!currentDirectory.empty() && path.parent_path() == currentDirectory)
        return AbbreviatePath(path.filename().string(), kMaxDisplayLength);
    return AbbreviatePath(name, kMaxDisplayLength);
}

std::string AbbreviatePath(const std::string& path, int maxLength) {
    if (CharacterCount(path) <= maxLength) return path;

    std::string::size_type lastSlash = path.rfind('/');
    const std::string fileName = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
    if (CharacterCount(fileName) > maxLength) {
        // With a limit of 30, 27 characters and the dots remain; a limit of 3 or less has no room
        // for dots.
        const int kept = maxLength - static_cast<int>(kEllipsis.size());
        return kept > 0 ? FirstCharacters(fileName, kept) + kEllipsis : FirstCharacters(fileName, maxLength);
    }
    if (lastSlash == std::string::npos) return fileName;

    // The leading part kept whole: "/first" for an absolute path, "first" for a relative one.
    std::string::size_type firstEnd = path.find('/', path[0] == '/' ? 1 : 0);
    // With no directory between the first part and the file name there is nothing to replace by
    // dots.
    if (firstEnd == std::string::npos || firstEnd >= lastSlash) return fileName;
    const std::string head = path.substr(0, firstEnd);

    // The tail starts at a "/" and ends with the file name; drop leading components until it fits.
    std::string::size_type tailStart = firstEnd;
    // The 1 is the slash before the dots. For "/home/user/projects/maps/level1.pak" and a limit of
    // 30, fixed is 9; tails of 30 and 25 characters are too long, and "/maps/level1.pak" with 16
    // fits, giving 25 in all.
    const int fixed = CharacterCount(head) + static_cast<int>(kEllipsis.size()) + 1;
    while (fixed + CharacterCount(path.substr(tailStart)) > maxLength) {
        tailStart = path.find('/', tailStart + 1);
        if (tailStart == std::string::npos || tailStart > lastSlash) return fileName;
    }
    if (tailStart == firstEnd) return path;  // nothing had to go
    return head + "/" + kEllipsis + path.substr(tailStart);
}
