// The progress bar is redrawn in place with a carriage return and erased when the work ends.
#include "cli/TerminalProgress.h"

#include "document/VisibleText.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr int kBarWidth = 24;

int GetTerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The text split into characters of UTF-8 (a stray byte counts as one), each taken as one column.
std::vector<std::string> SplitCharacters(const std::string& text) {
    std::vector<std::string> characters;
    for (const char byte : text) {
        const bool startsCharacter = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
        if (startsCharacter || characters.empty())
            characters.emplace_back(1, byte);
        else
            characters.back().push_back(byte);
    }
    return characters;
}

// The text in at most `columns` columns: whole when it fits, otherwise its beginning and its end
// with an ellipsis between, since both ends of a name or a path tell the most. Control
// characters in names would move the cursor, so they are shown by stand-ins first.
std::string ShortenInTheMiddle(const std::string& text, int columns) {
    const std::vector<std::string> characters = SplitCharacters(EscapeControlCharacters(text));
    const int count = static_cast<int>(characters.size());
    std::string shortened;
    if (count <= columns) {
        for (const std::string& character : characters) shortened += character;
        return shortened;
    }
    if (columns <= 0) return shortened;
    const int tail = (columns - 1) / 2;
    const int head = columns - 1 - tail;
    for (int i = 0; i < head; ++i) shortened += characters[static_cast<std::size_t>(i)];
    shortened += "\xE2\x80\xA6";
    for (int i = count - tail; i < count; ++i) shortened += characters[static_cast<std::size_t>(i)];
    return shortened;
}

int CountColumns(const std::string& text) {
    return static_cast<int>(SplitCharacters(EscapeControlCharacters(text)).size());
}

bool IsPlainTerminal() {
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

TerminalProgress::TerminalProgress(bool wanted)
    : m_drawing(wanted && isatty(STDERR_FILENO) == 1), m_plain(IsPlainTerminal()) {}

TerminalProgress::~TerminalProgress() { Finish(); }

bool TerminalProgress::Create() { return true; }

void TerminalProgress::Start(const std::string& title, int range) {
    m_title = title;
    m_range = std::max(range, 0);
    m_position = 0;
    m_lastDraw = {};
}

void TerminalProgress::SetTitleText(const std::string& text) { m_title = text; }

void TerminalProgress::SetActionText(const std::string& text) { m_action = text; }

void TerminalProgress::Step() {
    if (m_position < m_range) ++m_position;
}

int TerminalProgress::Pump() {
    if (!m_drawing) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (m_position == m_range || now - m_lastDraw >= kRedrawInterval) {
        m_lastDraw = now;
        Draw();
    }
    return 0;
}

void TerminalProgress::Finish() {
    if (m_lineShown) {
        // Blanks over the last line where the terminal may not know how to erase it.
        const std::string erase =
            m_plain ? "\r" + std::string(static_cast<std::size_t>(m_shownColumns), ' ') + "\r" : "\r\033[K";
        std::fputs(erase.c_str(), stderr);
        std::fflush(stderr);
        m_lineShown = false;
        m_shownColumns = 0;
    }
}

// "TITLE [#####     ]  42% ACTION" in the terminal's width less one column (a line that fills the
// last column would wrap on some terminals). The bar and the percentage always show; the bar
// narrows on a narrow terminal, and the title and the action are shortened in the middle.
void TerminalProgress::Draw() {
    const int percent = m_range > 0 ? static_cast<int>(100LL * m_position / m_range) : 0;
    const int width = GetTerminalWidth() - 1;
    const int barWidth = std::clamp(width / 4, 4, kBarWidth);
    const int filled =
        m_range > 0 ? static_cast<int>(static_cast<long long>(barWidth) * m_position / m_range) : 0;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    // Too narrow for even a short bar: the percentage alone.
    const std::string bar = width < barWidth + 7
                                ? std::string(figure)
                                : "[" + std::string(static_cast<std::size_t>(filled), '#') +
                                      std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "] " +
                                      figure;

    // Columns for the title and the action, with a space after the title and before the action.
    const int room = width - static_cast<int>(bar.size()) - 2;
    const int titleColumns = CountColumns(m_title);
    const int actionColumns = CountColumns(m_action);
    int titleRoom = titleColumns;
    int actionRoom = actionColumns;
    if (titleColumns + actionColumns > room) {
        titleRoom = std::min(titleColumns, std::max(room * 2 / 3, room - actionColumns));
        actionRoom = room - titleRoom;
    }

    std::string text;
    if (titleRoom > 0) text += ShortenInTheMiddle(m_title, titleRoom) + " ";
    text += bar;
    if (actionRoom > 1 && !m_action.empty()) text += " " + ShortenInTheMiddle(m_action, actionRoom);
    const int columns = CountColumns(text);
    std::string line = m_plain ? "\r" : "\r\033[K";
    line += text;
    // A shorter line leaves the end of the last one standing unless blanks cover it.
    if (m_plain && columns < m_shownColumns)
        line += std::string(static_cast<std::size_t>(m_shownColumns - columns), ' ');
    m_shownColumns = std::max(columns, m_plain ? m_shownColumns : 0);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_lineShown = true;
}
