#include "cli/ProgramConsole.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string ToUtf8(const wchar_t* wide) {
    const int length = static_cast<int>(std::wcslen(wide));
    if (length == 0) return std::string();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// Writes UTF-8 read from a pipe to a console as UTF-16, keeping a character split between two
// reads whole.
void RelayToConsole(HANDLE pipe, HANDLE console) {
    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        pending.append(chunk, got);
        // Up to the last whole character: a lead byte without all its continuation bytes waits.
        std::size_t whole = pending.size();
        for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
            const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > back) whole = pending.size() - back;
            break;
        }
        if (whole == 0) continue;
        const int units =
            ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
        if (units > 0) {
            ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), wide.data(), units);
            DWORD written = 0;
            ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        }
        pending.erase(0, whole);
    }
    ::CloseHandle(pipe);
}

struct ConsoleRelay {
    int descriptor = -1;
    std::thread relay;
    HANDLE console = INVALID_HANDLE_VALUE;
    DWORD mode = 0;  // the console's mode before, given back at exit
};
ConsoleRelay g_relays[2];

// Puts a pipe with a relay thread behind a C runtime descriptor that is a console.
void RelayIfConsole(int descriptor, DWORD standard, ConsoleRelay& slot) {
    const HANDLE console = ::GetStdHandle(standard);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || ::GetFileType(console) != FILE_TYPE_CHAR ||
        !::GetConsoleMode(console, &mode))
        return;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return;
    const int pipeDescriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY | _O_WRONLY);
    if (pipeDescriptor < 0 || ::_dup2(pipeDescriptor, descriptor) != 0) {
        if (pipeDescriptor >= 0) ::_close(pipeDescriptor);
        ::CloseHandle(readEnd);
        return;
    }
    ::_close(pipeDescriptor);
    // The progress line clears itself with an escape sequence, which the console then follows.
    slot.console = console;
    slot.mode = mode;
    ::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    slot.descriptor = descriptor;
    slot.relay = std::thread(RelayToConsole, readEnd, console);
}

// At exit: what is buffered goes out, the pipes close, and the relays write the rest.
void FinishRelays() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (ConsoleRelay& slot : g_relays) {
        if (slot.descriptor < 0) continue;
        ::_close(slot.descriptor);
        if (slot.relay.joinable()) slot.relay.join();
        ::SetConsoleMode(slot.console, slot.mode);
    }
}

}  // namespace

std::vector<std::string> GetProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(ToUtf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void SetUpConsole() {
    // Standard input, output and error in binary mode: the bytes written are the bytes that
    // arrive, and an archive or an entry's data read from standard input comes in whole.
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    RelayIfConsole(1, STD_OUTPUT_HANDLE, g_relays[0]);
    RelayIfConsole(2, STD_ERROR_HANDLE, g_relays[1]);
    if (g_relays[0].descriptor >= 0 || g_relays[1].descriptor >= 0) {
        // Error text and the progress line show at once, as on a terminal.
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        std::atexit(FinishRelays);
    }
}
