// Helpers for the Windows tests: run pak.exe beside the test program, make scratch directories,
// write and read files by wide names.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The directory that holds the test program, and pak.exe beside it.
inline fs::path ProgramDirectory() {
    // Room for the longest path Windows allows, 32767 characters and a null, so the result is not
    // cut short.
    std::wstring path(32768, L'\0');
    // The returned length leaves out the null, and the resize below trims the buffer to it; if the
    // call fails it is 0 and the path is empty.
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return fs::path(path).parent_path();
}

// A directory made anew for one test, below the system's temporary directory, removed after.
class ScratchDir {
public:
    ScratchDir() {
        std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId()};
        m_path = fs::temp_directory_path() / (L"tolvane-test-" + std::to_wstring(random() % 100000000));
        fs::create_directories(m_path);
    }
    // A copy's destructor would delete the folder while the first object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // Windows refuses to delete a write-protected file, so the attributes are cleared before
        // remove_all. The error code keeps remove_all from throwing out of the destructor.
        std::error_code ignored;
        for (const auto& item : fs::recursive_directory_iterator(m_path, ignored))
            ::SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// The first call counts the UTF-16 units, the second fills a string of that size. The length is
// passed explicitly, so no null is counted: the two bytes C3 A9 become one unit, and empty text
// stays empty.
inline std::wstring Wide(const std::string& utf8) {
    const int units =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

// The way back from Wide, with the same two calls: count, then fill.
inline std::string Utf8(const std::wstring& wide) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                            0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    return utf8;
}

// A path's text for pak's command line (UTF-8; pak reads its wide command line).
inline std::string Arg(const fs::path& path) { return Utf8(path.native()); }

// The \\?\ form, for paths past MAX_PATH.
inline std::wstring Long(const fs::path& path) {
    // A search that may match only at position 0, so it tests the prefix; a path already in this
    // form is not prefixed twice.
    if (path.native().rfind(L"\\\\?\\", 0) == 0) return path.native();
    return L"\\\\?\\" + fs::absolute(path).make_preferred().native();
}

// Makes missing parent folders and replaces an existing file. A failed ASSERT leaves just this
// helper; the calling test runs on.
inline void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path.native());
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// The file's bytes, or "<missing>".
inline std::string ReadFileBytes(const fs::path& path) {
    HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // Keeps a file that cannot be opened apart from an empty one, which gives "".
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    ::CloseHandle(file);
    return bytes;
}

// True for a folder as well as for a file.
inline bool Exists(const fs::path& path) {
    return ::GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every name in `directory` and below, "/" between levels, sorted.
inline std::vector<std::string> ListTree(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        // Relative to `directory`, with folders listed by name too: maps and then maps/noise.bin.
        std::string name = Utf8(fs::relative(item.path(), directory).generic_wstring());
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct PakRun {
    // Keeps this value when pak.exe could not be started, so a check for 0 or 1 fails.
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

inline std::wstring QuoteArgument(const std::wstring& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // n backslashes before a quote become 2n + 1: each is doubled and one more escapes the
        // quote. Before other characters they stay as they are.
        if (c == L'"')
            quoted.append(slashes * 2 + 1, L'\\');
        else
            quoted.append(slashes, L'\\');
        slashes = 0;
        quoted += c;
    }
    // Backslashes at the end are doubled, so that the last does not escape the closing quote.
    quoted.append(slashes * 2, L'\\');
    return quoted + L"\"";
}

// Runs pak.exe with `arguments` (UTF-8), standard input from `input` (a file, or with
// `pipedInput` a pipe written while pak runs), both outputs captured.
inline PakRun RunPak(const ScratchDir& scratch, const std::vector<std::string>& arguments,
                     const std::string& input = {}, bool pipedInput = false) {
    // Reused by each run in the same folder. Leftovers compares letter case, so ".pak-" is not
    // taken for its ".Pak".
    const fs::path outPath = scratch / L".pak-stdout";
    const fs::path errPath = scratch / L".pak-stderr";
    const fs::path inPath = scratch / L".pak-stdin";
    WriteFileBytes(inPath, input);
    std::wstring commandLine = QuoteArgument((ProgramDirectory() / L"pak.exe").native());
    for (const std::string& argument : arguments) commandLine += L" " + QuoteArgument(Wide(argument));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto open = [&](const fs::path& path, bool write) {
        return ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    };
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE feed = INVALID_HANDLE_VALUE;
    if (pipedInput) {
        // Only the reading end goes to pak.
        if (::CreatePipe(&in, &feed, &inherit, 0)) ::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = open(inPath, false);
    }
    HANDLE out = open(outPath, true);
    HANDLE err = open(errPath, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // exitCode becomes 259, STILL_ACTIVE, if pak is still running after the 60-second wait.
    PakRun run;
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
        // The parent's reading end is closed first; while it was open, writing to a pak that had
        // already ended could block forever instead of failing.
        if (feed != INVALID_HANDLE_VALUE) {
            ::CloseHandle(in);
            in = INVALID_HANDLE_VALUE;
            // Written in pieces, as a program that pipes an archive in does, then ended.
            for (std::size_t done = 0; done < input.size();) {
                const DWORD step = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 4096));
                DWORD written = 0;
                // pak may stop reading early, and then the rest is dropped.
                if (!::WriteFile(feed, input.data() + done, step, &written, nullptr)) break;
                done += written;
            }
            ::CloseHandle(feed);
            // Closing this end told pak the input was over; the reset keeps the cleanup below from
            // closing it again.
            feed = INVALID_HANDLE_VALUE;
        }
        ::WaitForSingleObject(process.hProcess, 60000);
        ::GetExitCodeProcess(process.hProcess, &run.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (feed != INVALID_HANDLE_VALUE) ::CloseHandle(feed);
    ::CloseHandle(out);
    ::CloseHandle(err);
    run.out = ReadFileBytes(outPath);
    run.err = ReadFileBytes(errPath);
    return run;
}

// The names in `directory` that the engine's temporary files would have.
inline std::vector<std::string> Leftovers(const fs::path& directory) {
    std::vector<std::string> found;
    // Looks at this folder alone, not below it.
    for (const auto& item : fs::directory_iterator(directory)) {
        const std::string name = Utf8(item.path().filename().native());
        if (name.rfind(".part-", 0) == 0 || name.rfind(".Pak", 0) == 0 || name.rfind("Pak", 0) == 0)
            found.push_back(name);
    }
    return found;
}
