// What people and scripts read from pak: JSON from info and verify, the code page from the
// environment, refusals that name their reason, and a progress line that fits the terminal.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// 1,200 bytes of zeros stored compressed, and a root entry in a folder named in windows-1252.
ArchiveImage OutputImage() {
    // The number that opens each entry picks its folder: 0 is the root, and 1 is the first name in
    // the folder list. So readme.txt lies in the root and zeros.bin in maps, while the second
    // folder holds nothing and only shows up where folders are listed or counted.
    return BuildArchive(
        "DOCP", {"maps", "caf\xE9"},
        {{0, "readme.txt", "hello"}, CompressedEntry(1, "zeros.bin", std::string(1200, '\0'))});
}

// Sets an environment variable for the tool's runs in one scope.
class ScopedEnvironment {
public:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals. The
    // last argument of setenv makes the new value replace one already set.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    // A copy would unset the variable when it went away, while the first object was still in
    // scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { unsetenv(m_name); }

private:
    const char* m_name;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and a
// freshly written archive, and may overwrite or replace m_archive freely.
class PakOutputTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, OutputImage().bytes); }

    // Must stay above m_archive: members are initialized in the order of their declaration, and
    // the archive's path is built from this directory.
    TempDir m_dir;
    fs::path m_archive = m_dir / "mod.pak";
};

TEST_F(PakOutputTest, ListLongShowsTheSpaceSavedAsTheDesktopDoes) {
    const PakResult result = RunPak(m_dir, {"list", "-l", m_archive.string(), "maps"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Compressed here and not written as a fixed number, so the expected percentage follows
    // whatever size the linked zlib yields.
    const std::size_t stored = Zlib(std::string(1200, '\0')).size();
    // Adding 600, half of 1,200, before the integer division rounds the stored share to the
    // nearest percent. With 18 bytes, (1800 + 600) / 1200 gives 2, so 98 % is saved; plain
    // division would give 1 and then 99.
    const int saved = 100 - static_cast<int>((stored * 100 + 600) / 1200);
    EXPECT_GE(saved, 98);  // about 18 bytes hold 1,200
    // The space in front of the number keeps a longer number that merely ends in the same digits
    // from matching.
    EXPECT_THAT(result.out, HasSubstr(" " + std::to_string(saved) + " %  maps/zeros.bin\n"));
    EXPECT_THAT(result.out, testing::EndsWith(" %  1 entry\n"));
}

TEST_F(PakOutputTest, InfoAndVerifyGiveJson) {
    const PakResult info = RunPak(m_dir, {"info", "--json", m_archive.string()});
    // ASSERT and not EXPECT: parsing the output of a failed run would throw and hide the error
    // text printed here.
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json facts = nlohmann::json::parse(info.out);
    EXPECT_EQ(facts["layout"], "DOCP");
    EXPECT_EQ(facts["folders"], 2);
    EXPECT_EQ(facts["files"], 2);
    // 5 bytes of "hello" and 1,200 zeros. The stored total below counts the same 5 bytes again,
    // because readme.txt is not compressed.
    EXPECT_EQ(facts["unpackedBytes"], 1205);
    EXPECT_EQ(facts["storedBytes"], 5 + Zlib(std::string(1200, '\0')).size());
    EXPECT_EQ(facts["compressedEntries"], 1);

    const PakResult good = RunPak(m_dir, {"verify", "--json", m_archive.string()});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    const nlohmann::json clean = nlohmann::json::parse(good.out);
    EXPECT_EQ(clean["problems"], 0);
    EXPECT_TRUE(clean["findings"].empty());

    RawEntry cut = CompressedEntry(1, "wall.bmp", std::string(3000, 'w'));
    // Halved after CompressedEntry has filled in the entry, so its other fields still describe the
    // whole stream and only the data ends too early. The sound ok.txt beside it shows that just
    // the damaged entry is counted.
    cut.stored.resize(cut.stored.size() / 2);
    WriteBytes(m_dir / "bad.pak", BuildArchive("DOCP", {"maps"}, {{0, "ok.txt", "ok"}, cut}).bytes);
    const PakResult bad = RunPak(m_dir, {"verify", "--json", (m_dir / "bad.pak").string()});
    EXPECT_EQ(bad.exitCode, 1);
    const nlohmann::json report = nlohmann::json::parse(bad.out);
    EXPECT_EQ(report["problems"], 1);
    ASSERT_EQ(report["findings"].size(), 1u);
    EXPECT_EQ(report["findings"][0]["kind"], "problem");
    // JSON gives the path with the archive's own backslash, where the plain listing prints a
    // slash.
    EXPECT_EQ(report["findings"][0]["path"], "maps\\wall.bmp");
    EXPECT_THAT(report["findings"][0]["description"].get<std::string>(),
                testing::StartsWith("compressed data is damaged or cut short"));

    const PakResult text = RunPak(m_dir, {"verify", (m_dir / "bad.pak").string()});
    EXPECT_THAT(text.err, HasSubstr(": 1 problem found\n"));
}

TEST_F(PakOutputTest, TheCodePageComesFromTheOptionThenTheEnvironment) {
    {
        // Each setting lives in a block of its own, so its destructor unsets the variable before
        // the next block sets another value.
        ScopedEnvironment cp437("PAK_CODE_PAGE", "CP437");
        // 0xE9 is Θ in CP437.
        EXPECT_THAT(RunPak(m_dir, {"list", "--folders", m_archive.string()}).out, HasSubstr("caf\xCE\x98\n"));
        // The variable still says CP437 here, so reading 0xE9 as é proves that the option wins.
        EXPECT_THAT(
            RunPak(m_dir, {"--code-page", "windows-1252", "list", "--folders", m_archive.string()}).out,
            HasSubstr("caf\xC3\xA9\n"));
    }
    {
        ScopedEnvironment unknown("PAK_CODE_PAGE", "no-such-code-page");
        const PakResult refused = RunPak(m_dir, {"list", m_archive.string()});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_THAT(refused.err, HasSubstr("PAK_CODE_PAGE names an unknown code page: no-such-code-page"));
        // With the option given, the unusable value in the environment does not even cause a
        // refusal.
        EXPECT_EQ(RunPak(m_dir, {"--code-page", "CP437", "list", m_archive.string()}).exitCode, 0);
    }
}

TEST_F(PakOutputTest, ANameTheCodePageCannotHoldIsNamedWithTheWayOut) {
    WriteBytes(m_dir / "tree" / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "nihon");  // 日本.txt
    const PakResult refused =
        RunPak(m_dir, {"create", (m_dir / "a.pak").string(), (m_dir / "tree").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr((m_dir / "tree" / "\xE6\x97\xA5\xE6\x9C\xAC.txt").string() +
                                       ": the file's name cannot be written in the code page windows-1252"));
    EXPECT_THAT(refused.err, HasSubstr("--code-page"));
    EXPECT_THAT(refused.err, HasSubstr("PAK_CODE_PAGE"));
    // The refused run leaves no half-made archive, which is also why the second create can use the
    // same path without --force.
    EXPECT_FALSE(fs::exists(m_dir / "a.pak"));

    const PakResult japanese = RunPak(
        m_dir, {"--code-page", "SHIFT_JIS", "create", (m_dir / "a.pak").string(), (m_dir / "tree").string()});
    EXPECT_EQ(japanese.exitCode, 0) << japanese.err;
    // The typed path is UTF-8 while the archive holds Shift_JIS bytes, so reading the entry back
    // needs the same code page as creating it did.
    EXPECT_EQ(RunPak(m_dir, {"--code-page", "SHIFT_JIS", "cat", (m_dir / "a.pak").string(),
                             "tree/\xE6\x97\xA5\xE6\x9C\xAC.txt"})
                  .out,
              "nihon");
}

TEST_F(PakOutputTest, RepackReplacesAnExistingOutputOnlyWithForce) {
    const fs::path out = m_dir / "out.pak";
    // Not an archive at all: the bytes show whether the refused run touched the file, and a
    // readable listing after the forced run shows that it was truly replaced.
    WriteBytes(out, "mine");
    const PakResult refused = RunPak(m_dir, {"repack", m_archive.string(), "-o", out.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr(out.string() + " already exists (--force replaces it)"));
    EXPECT_EQ(ReadBytes(out), "mine");

    const PakResult forced = RunPak(m_dir, {"repack", "--force", m_archive.string(), "-o", out.string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadListing(out).files.size(), 2u);
}

TEST_F(PakOutputTest, AnEntryWhosePathIsTooLongForTheDiskIsNamedOnce) {
    const std::string longName(250, 'n');
    WriteBytes(m_archive,
               BuildArchive("DOCP", {longName}, {{1, longName, "x"}, {0, "short.txt", "s"}}).bytes);
    // Each round adds 201 characters, so the loop ends with a path of 3,700 to 3,900. The long
    // entry adds 502 more and passes the 4,096 that Linux allows, though each single name is a
    // legal 250. The path of short.txt still fits.
    fs::path deep = m_dir.path();
    while (deep.string().size() < 3700) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const PakResult result = RunPak(m_dir, {"extract", m_archive.string(), "-C", deep.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                HasSubstr(longName + "\\" + longName + ": not written: its disk path is too long\n"));
    // A single line break means a single message: the long folder and the entry in it must not be
    // reported separately.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(ReadBytes(deep / "short.txt"), "s");
}

// The lines the progress bar drew, as the terminal shows each: the text after each erase.
std::vector<std::string> DrawnLines(const std::string& terminal) {
    std::vector<std::string> lines;
    // Carriage return, then the terminal sequence that clears from the cursor to the end of the
    // line.
    const std::string erase = "\r\033[K";
    for (std::size_t at = terminal.find(erase); at != std::string::npos;) {
        const std::size_t next = terminal.find(erase, at + erase.size());
        // For the last piece next is npos; the unsigned subtraction then leaves a huge count,
        // which substr cuts at the end of the text. In "\r\033[Kab\r\033[K" the first piece has 6
        // - 0 - 4 = 2 characters, "ab", and the second is empty.
        const std::string line = terminal.substr(at + erase.size(), next - at - erase.size());
        // An erase with nothing after it only clears the bar and draws no line.
        if (!line.empty()) lines.push_back(line);
        at = next;
    }
    return lines;
}

// Counts the bytes that start a UTF-8 character by skipping those of the form 10xxxxxx, so the
// three bytes of "…" make one column. This takes every character to be one column wide, which
// holds for the ASCII names used here.
int Columns(const std::string& utf8) {
    int columns = 0;
    for (const char byte : utf8) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return columns;
}

TEST_F(PakOutputTest, TheProgressLineFitsTheTerminal) {
    // 47 characters, so the folder's name alone is wider than the narrowest terminal tried below.
    const std::string longName = "a_rather_long_folder_name_for_a_narrow_terminal";
    std::vector<std::string> folders;
    std::vector<RawEntry> entries;
    // Starts at 1 because folder number 0 is the root; entry i goes into the i-th folder.
    for (std::uint32_t i = 1; i <= 30; ++i) {
        folders.push_back(longName + std::to_string(i));
        entries.push_back({i, "file_with_a_long_name_" + std::to_string(i) + ".txt", "x"});
    }
    WriteBytes(m_archive, BuildArchive("DOCP", folders, entries).bytes);
    for (const unsigned short width : {40, 80, 200}) {
        SCOPED_TRACE(width);
        // Every width must start without output, or the run would find the files and folders of
        // the one before it.
        fs::remove_all(m_dir / "out");
        const PakResult result =
            RunPakOnTerminal(m_dir, {"extract", m_archive.string(), "-C", (m_dir / "out").string()}, width);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = DrawnLines(result.err);
        ASSERT_FALSE(lines.empty()) << result.err;
        bool sawDirectories = false;
        for (const std::string& line : lines) {
            // Strictly less, so the last column stays free. A line that wrapped would leave its
            // first row behind, since the erase clears only the row the cursor is on.
            EXPECT_LT(Columns(line), width) << line;
            EXPECT_THAT(line, testing::ContainsRegex("[0-9]+%"));
            EXPECT_THAT(line, HasSubstr("["));
            // Only the start of the label is compared, as a narrow terminal may shorten the rest.
            sawDirectories = sawDirectories || line.find("Creat") == 0;
        }
        EXPECT_TRUE(sawDirectories) << result.err;
        if (width >= 80) {
            EXPECT_THAT(result.err, HasSubstr("Creating directory structure ["));
        } else {
            EXPECT_THAT(result.err, HasSubstr("\xE2\x80\xA6"));  // something shortened in the middle
        }
    }
}

}  // namespace
