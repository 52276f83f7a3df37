// The progress bar is redrawn in place with a carriage return and erased when the work ends.
#include "cli/TerminalProgress.h"

#include "document/VisibleText.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr int kBarWidth = 24;

int GetTerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Appends at most `columns` characters of UTF-8 text, never cutting a character in two.
// Control characters in names would move the cursor, so they are shown by stand-ins first.
void AppendClipped(std::string& line, const std::string& text, int columns) {
    const std::string visible = EscapeControlCharacters(text);
    int used = 0;
    for (const char byte : visible) {
        const bool startsCharacter = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
        if (startsCharacter) {
            if (used == columns) return;
            ++used;
        }
        line.push_back(byte);
    }
}

}  // namespace

TerminalProgress::TerminalProgress(bool wanted) : m_drawing(wanted && isatty(STDERR_FILENO) == 1) {}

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
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_lineShown = false;
    }
}

void TerminalProgress::Draw() {
    const int percent = m_range > 0 ? static_cast<int>(100LL * m_position / m_range) : 0;
    const int filled =
        m_range > 0 ? static_cast<int>(static_cast<long long>(kBarWidth) * m_position / m_range) : 0;

    std::string line = "\r\033[K";
    const int width = GetTerminalWidth() - 1;
    std::string bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] ";
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%% ", percent);
    bar += figure;

    const int titleColumns = std::min<int>(static_cast<int>(m_title.size()), std::max(width / 3, 0));
    AppendClipped(line, m_title, titleColumns);
    const int left = width - titleColumns - static_cast<int>(bar.size());
    if (left >= 0) {
        line += bar;
        AppendClipped(line, m_action, left);
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_lineShown = true;
}
