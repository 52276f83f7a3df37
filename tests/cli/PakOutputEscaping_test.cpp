// Names holding control characters reach the terminal only as visible stand-ins; --json keeps
// them exact.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct EscapeCase {
    const char* label;
    std::string nameBytes;  // the entry's name in the archive
    const char* codePage;
    std::string typed;  // the name as UTF-8 on the command line
    std::string shown;  // the name as pak prints it
};

const EscapeCase kCases[] = {
    {"escape", "a\x1B]0;owned\x07z", "windows-1252", "a\x1B]0;owned\x07z",
     "a\xE2\x90\x9B]0;owned\xE2\x90\x87z"},
    {"line feed", "fake\nline", "windows-1252", "fake\nline", "fake\xE2\x90\x8Aline"},
    {"carriage return and tab", "x\r\ty", "windows-1252", "x\r\ty", "x\xE2\x90\x8D\xE2\x90\x89y"},
    {"delete", "del\x7F", "windows-1252", "del\x7F", "del\xE2\x90\xA1"},
    // 0x81 is undefined in windows-1252 and stands for the C1 control U+0081.
    {"C1 from windows-1252", "c1\x81", "windows-1252", "c1\xC2\x81", "c1<U+0081>"},
    {"0x85 in windows-1252 is an ellipsis", "dots\x85", "windows-1252", "dots\xE2\x80\xA6",
     "dots\xE2\x80\xA6"},
    {"0x85 in ISO-8859-1 is NEL", "nel\x85", "ISO-8859-1", "nel\xC2\x85", "nel<U+0085>"},
};

// Control characters the terminal would obey, as raw bytes or as C1 characters in UTF-8.
bool HoldsControls(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

TEST(PakOutputEscapingTest, NamesShowControlCharactersAsStandIns) {
    TempDir dir;
    for (const EscapeCase& c : kCases) {
        SCOPED_TRACE(c.label);
        // Sound entries, and one whose compressed data is damaged, so that verify and cat name it.
        const ArchiveImage image = BuildArchive("DOCP", {"dir"},
                                                {{1, c.nameBytes, "hello"},
                                                 {0, c.nameBytes + "2", "12345"},
                                                 {0, c.nameBytes + "3", "\x78\x9C garbage", 100}});
        const std::filesystem::path archive = dir / "names.pak";
        WriteBytes(archive, image.bytes);
        const std::vector<std::string> codePage = {"--code-page", c.codePage};
        auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), codePage.begin(), codePage.end());
            return RunPak(dir, arguments);
        };

        const PakResult list = run({"list", archive.string()});
        EXPECT_EQ(list.out, "dir/" + c.shown + "\n" + c.shown + "2\n" + c.shown + "3\n");
        const PakResult longList = run({"list", "-l", archive.string()});
        EXPECT_THAT(longList.out, HasSubstr("  dir/" + c.shown + "\n"));
        // Three entries between a header and a totals line, each under a rule.
        EXPECT_EQ(std::count(longList.out.begin(), longList.out.end(), '\n'), 3 + 4);

        const PakResult verify = run({"verify", archive.string()});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_THAT(verify.out, HasSubstr(c.shown + "3: compressed data is damaged"));

        const PakResult cat = run({"cat", archive.string(), c.typed + "3"});
        EXPECT_EQ(cat.exitCode, 1);
        EXPECT_THAT(cat.err, HasSubstr(c.shown + "3"));

        for (const PakResult* result : {&list, &longList, &verify, &cat}) {
            EXPECT_FALSE(HoldsControls(result->out)) << result->out;
            EXPECT_FALSE(HoldsControls(result->err)) << result->err;
        }

        // JSON keeps the exact names.
        const PakResult json = run({"list", "--json", archive.string()});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json entries = nlohmann::json::parse(json.out);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0]["path"].get<std::string>(), "dir\\" + c.typed);
        EXPECT_EQ(entries[0]["slashPath"].get<std::string>(), "dir/" + c.typed);
    }
}

// Names a code page cannot decode, and text that looks like the stand-ins for them.
TEST(PakOutputEscapingTest, UndecodableNamesStayApartInEveryCodePage) {
    TempDir dir;
    const std::vector<std::string> names = {"\x81.txt", "\xAE.txt",   "\xD2.txt",
                                            "\xFF.txt", "<0x81>.txt", "<U+0081>.txt"};
    std::vector<RawEntry> files;
    for (std::size_t i = 0; i < names.size(); ++i)
        files.push_back({0, names[i], "data " + std::to_string(i)});
    const std::filesystem::path archive = dir / "names.pak";
    WriteBytes(archive, BuildArchive("DOCP", {}, files).bytes);

    for (const char* codePage : {"utf-8", "shift_jis", "iso-8859-7", "windows-1252"}) {
        SCOPED_TRACE(codePage);
        const PakResult list = RunPak(dir, {"--code-page", codePage, "list", archive.string()});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        std::vector<std::string> lines;
        std::istringstream in(list.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines.size(), names.size());
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), names.size()) << list.out;

        const PakResult json = RunPak(dir, {"--code-page", codePage, "list", "--json", archive.string()});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        std::vector<std::string> shown;
        for (const nlohmann::json& item : nlohmann::json::parse(json.out)) shown.push_back(item.at("path"));
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), names.size()) << json.out;

        // Every entry gets a disk file of its own, named as the listing shows it.
        const std::filesystem::path target = dir / (std::string("out-") + codePage);
        const PakResult extract =
            RunPak(dir, {"--code-page", codePage, "extract", archive.string(), "-C", target.string()});
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        EXPECT_THAT(extract.err, Not(HasSubstr("already existed")));
        if (std::string(codePage) != "windows-1252") {
            EXPECT_THAT(extract.err, HasSubstr("cannot decode; each such byte is shown, and written in the "
                                               "disk name, as <0xNN>"));
        }
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(target), {}),
                  static_cast<long>(names.size()));
        std::set<std::string> contents;
        for (const std::string& name : shown) contents.insert(ReadBytes(target / name));
        EXPECT_EQ(contents.size(), names.size());
    }
}

}  // namespace
