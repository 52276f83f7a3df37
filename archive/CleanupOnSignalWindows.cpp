// The clean-up on Windows: Ctrl+C, Ctrl+Break, a closed console window, logging off and shutting
// down reach the process as console control events, each handled on a thread of its own while
// the others run on; the handler removes every registered file and ends the process.
#include "archive/CleanupOnSignal.h"

#include "archive/windows/WideText.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

namespace CleanupOnSignal {
namespace {

enum SlotState : int { kFree, kClaimed, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // The \\?\ form of the path; a longer one is not registered.
    wchar_t path[4096] = {};
};

Slot g_slots[kSlots];
std::atomic<bool> g_removing{false};
std::atomic<int> g_creating{0};
constexpr int kCreationWaitSteps = 5000;

bool IdentityOf(const wchar_t* path, std::uint64_t& volume, std::uint64_t& index) {
    HANDLE file = ::CreateFileW(
        path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    volume = info.dwVolumeSerialNumber;
    index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return got;
}

// The exit status of a process ended by Ctrl+C on Windows.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI HandleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RemoveRegisteredAndRaise(SIGINT);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

CreationScope::CreationScope() : m_previousMask() {
    g_creating.fetch_add(1);
    // A handler that began first may have walked the table already: wait with it for the end.
    if (g_removing.load()) {
        g_creating.fetch_sub(1);
        while (true) ::Sleep(INFINITE);
    }
}

CreationScope::~CreationScope() { g_creating.fetch_sub(1); }

int Register(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return -1;
    const std::wstring text = WideText::ToSystemPath(absolute);
    if (text.size() >= sizeof g_slots[0].path / sizeof(wchar_t)) return -1;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    if (!IdentityOf(text.c_str(), volume, index)) return -1;
    for (int slotIndex = 0; slotIndex < kSlots; ++slotIndex) {
        Slot& slot = g_slots[slotIndex];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
        slot.volume = volume;
        slot.index = index;
        text.copy(slot.path, text.size());
        slot.path[text.size()] = L'\0';
        slot.state.store(kReady);
        return slotIndex;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    g_slots[slot].state.store(kClaimed);
    while (g_removing.load()) ::Sleep(INFINITE);
    g_slots[slot].state.store(kFree);
}

void RemoveRegisteredAndRaise(int signal) {
    g_removing.store(true);
    for (int waited = 0; g_creating.load() > 0 && waited < kCreationWaitSteps; ++waited) ::Sleep(1);
    for (Slot& slot : g_slots) {
        if (slot.state.load() != kReady) continue;
        std::uint64_t volume = 0;
        std::uint64_t index = 0;
        if (IdentityOf(slot.path, volume, index) && volume == slot.volume && index == slot.index)
            ::DeleteFileW(slot.path);
    }
    // Files still being written are marked for deletion and go with their handles now.
    ::ExitProcess(signal == SIGINT ? kControlCExit : 128u + static_cast<UINT>(signal));
}

void InstallHandlers() { ::SetConsoleCtrlHandler(HandleControl, TRUE); }

}  // namespace CleanupOnSignal
