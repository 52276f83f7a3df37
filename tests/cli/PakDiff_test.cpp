// pak diff: entries only in one archive and entries that changed, compared without regard to
// case and by expanded bytes; exit 0 when the same, 1 when they differ, 2 on trouble.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Builds pairs of small archives, runs pak diff on them with RunPak, and checks the exit code,
// standard output and standard error. DiffFixture supplies a pair that holds each kind of result
// at once; tests about moved bytes, repeated paths and layouts write their own archives. DiffCase
// rows drive the tests that compare whole text output, while the JSON tests parse the output
// first. The payload is long and repetitive, so that it can be stored plain in one archive and
// compressed in another and still has to compare as equal.
const std::string kPayload(3000, 'p');

// The mod: a changed readme, a grown file, one entry of its own, the same payload compressed
// harder, and the map under other letter case.
struct DiffFixture {
    // Must stay the first member: a and b are initialised from it, and members are initialised in
    // the order they are declared.
    TempDir dir;
    std::string a = (dir / "a.pak").string();
    std::string b = (dir / "b.pak").string();

    // The number that opens an entry is its folder, counted from 1 in the list of names, with 0
    // for the root: {1, "a.ter"} is maps\a.ter. Each archive gets six entries, and the counts
    // expected below depend on that.
    DiffFixture() {
        WriteBytes(dir / "a.pak", BuildArchive("DOCP", {"maps"},
                                               {{1, "a.ter", "alpha"},
                                                {1, "grow.bin", "123"},
                                                {0, "only-a.txt", "x"},
                                                {0, "payload.txt", kPayload},
                                                {0, "readme", "v1"},
                                                {0, "empty", ""}})
                                      .bytes);
        // Against a.pak, A.TER and Empty differ in letter case only and count as renamed. README
        // differs in case and in bytes and counts as changed. The payload differs only in how it
        // is stored and counts as the same.
        WriteBytes(dir / "b.pak", BuildArchive("DOCP", {"MAPS"},
                                               {{1, "A.TER", "alpha"},
                                                {1, "grow.bin", "1234"},
                                                {0, "only-b.txt", "y"},
                                                CompressedEntry(0, "payload.txt", kPayload),
                                                {0, "README", "v2"},
                                                {0, "Empty", ""}})
                                      .bytes);
    }
};

struct DiffCase {
    const char* label;
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
};

TEST(PakDiffTest, ReportsAndExitsLikeDiff) {
    DiffFixture f;
    // The lines come in path order, not archive order: "empty" is the last entry of a.pak but is
    // reported first. Swapping the arguments swaps the sides of the arrows and the letters A and
    // B, but not the order. The counts add up for each side: 1 only in A, 2 changed, 2 renamed and
    // 1 the same are the six entries of a.pak. The option --stat is accepted before and after the
    // paths.
    const DiffCase cases[] = {
        {"an archive against itself", {"diff", f.a, f.a}, 0, ""},
        {"two archives",
         {"diff", f.a, f.b},
         1,
         "renamed: empty -> Empty\nrenamed: maps/a.ter -> MAPS/A.TER\nchanged: maps/grow.bin -> "
         "MAPS/grow.bin\n"
         "only in A: only-a.txt\nonly in B: only-b.txt\nchanged: readme -> README\n"},
        {"the other way round",
         {"diff", f.b, f.a},
         1,
         "renamed: Empty -> empty\nrenamed: MAPS/A.TER -> maps/a.ter\nchanged: MAPS/grow.bin -> "
         "maps/grow.bin\n"
         "only in B: only-a.txt\nonly in A: only-b.txt\nchanged: README -> readme\n"},
        {"counts",
         {"diff", "--stat", f.a, f.b},
         1,
         "1 only in A, 1 only in B, 2 changed, 2 renamed, 1 the same\n"},
        {"counts when the same",
         {"diff", f.a, f.a, "--stat"},
         0,
         "0 only in A, 0 only in B, 0 changed, 0 renamed, 6 the same\n"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.label);
        const PakResult result = RunPak(f.dir, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        // Finding differences is a normal outcome, so even a run that exits with 1 writes nothing
        // to standard error.
        EXPECT_EQ(result.err, "");
    }
}

TEST(PakDiffTest, JsonListsAndCounts) {
    DiffFixture f;
    const PakResult listed = RunPak(f.dir, {"diff", "--json", f.a, f.b});
    EXPECT_EQ(listed.exitCode, 1);
    // Parsing throws on malformed text, which fails the test, so this also checks that standard
    // output holds one JSON value and nothing else.
    const nlohmann::json lists = nlohmann::json::parse(listed.out);
    EXPECT_EQ(lists["onlyInA"], nlohmann::json::array({"only-a.txt"}));
    EXPECT_EQ(lists["onlyInB"], nlohmann::json::array({"only-b.txt"}));
    // An ASSERT, because the lines below index into the array, and reading past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(lists["changed"].size(), 2u);
    // JSON keeps the archive's own backslashes, whereas the text lines show slashes. The main path
    // is the spelling used in A.
    EXPECT_EQ(lists["changed"][0]["path"], "maps\\grow.bin");
    EXPECT_EQ(lists["changed"][0]["unpackedSizeA"], 3);
    EXPECT_EQ(lists["changed"][0]["unpackedSizeB"], 4);
    EXPECT_EQ(lists["changed"][1]["path"], "readme");
    EXPECT_EQ(lists["changed"][1]["pathB"], "README");
    EXPECT_EQ(lists["renamed"], nlohmann::json::parse(R"([{"from": "empty", "to": "Empty"},
                                                           {"from": "maps\\a.ter", "to": "MAPS\\A.TER"}])"));
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    // The same object serves the --stat check below.
    const nlohmann::json counts = {
        {"onlyInA", 1}, {"onlyInB", 1}, {"changed", 2}, {"renamed", 2}, {"same", 1}};
    EXPECT_EQ(lists["counts"], counts);

    // --stat leaves the lists out; the counts keep their key and their type.
    const PakResult counted = RunPak(f.dir, {"diff", "--json", "--stat", f.a, f.b});
    EXPECT_EQ(counted.exitCode, 1);
    // Comparing the whole document, and not just the counts, proves that no list key is present.
    EXPECT_EQ(nlohmann::json::parse(counted.out), nlohmann::json({{"counts", counts}}));

    const PakResult same = RunPak(f.dir, {"diff", "--json", f.a, f.a});
    EXPECT_EQ(same.exitCode, 0);
    // With nothing to report, the four lists are still there as empty arrays, so a reader of the
    // JSON need not test for missing keys.
    EXPECT_EQ(
        nlohmann::json::parse(same.out),
        nlohmann::json(
            {{"onlyInA", nlohmann::json::array()},
             {"onlyInB", nlohmann::json::array()},
             {"changed", nlohmann::json::array()},
             {"renamed", nlohmann::json::array()},
             {"counts", {{"onlyInA", 0}, {"onlyInB", 0}, {"changed", 0}, {"renamed", 0}, {"same", 6}}}}));
}

// Entries moved to another path with their bytes unchanged are paired as renames; entries only
// alike in size, or empty, are not.
TEST(PakDiffTest, PairsEntriesWhoseBytesMovedToAnotherPath) {
    TempDir dir;
    // Two entries hold the bytes "twin" but b.pak has only one such entry, so just one of them can
    // be paired.
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {"maps"},
                                           {{1, "ren.ter", "terrain"},
                                            {1, "twin1", "twin"},
                                            {1, "twin2", "twin"},
                                            {0, "size.bin", "abcd"},
                                            {0, "void", ""}})
                                  .bytes);
    // renamed.ter is compressed here and plain in a.pak, so the pair is found only if the expanded
    // bytes are compared. size2.bin has the four bytes of size.bin's length but other content, and
    // void2 is empty like void.
    WriteBytes(dir / "b.pak", BuildArchive("DOCP", {"maps", "other"},
                                           {CompressedEntry(1, "renamed.ter", "terrain"),
                                            {2, "twin", "twin"},
                                            {0, "size2.bin", "wxyz"},
                                            {0, "void2", ""}})
                                  .bytes);
    // The first twin takes the match: twin1 becomes other/twin and twin2 stays only in A. That
    // leaves twin2, size.bin and void in A and size2.bin and void2 in B, hence 3 and 2 in the
    // counts. The global option --literal stands before the command and does not change how
    // entries are paired.
    const DiffCase cases[] = {
        {"lines",
         {"diff", "a.pak", "b.pak"},
         1,
         "renamed: maps/ren.ter -> maps/renamed.ter\nrenamed: maps/twin1 -> other/twin\n"
         "only in A: maps/twin2\nonly in A: size.bin\nonly in B: size2.bin\nonly in A: void\n"
         "only in B: void2\n"},
        {"literal paths",
         {"--literal", "diff", "--stat", "a.pak", "b.pak"},
         1,
         "3 only in A, 2 only in B, 0 changed, 2 renamed, 0 the same\n"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.label);
        // These cases name the archives by bare file name, so the run is also given the directory
        // that holds them.
        const PakResult result = RunPak(dir, c.arguments, dir.path());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
    const PakResult json = RunPak(dir, {"diff", "--json", "a.pak", "b.pak"}, dir.path());
    EXPECT_EQ(nlohmann::json::parse(json.out)["renamed"],
              nlohmann::json::parse(R"([{"from": "maps\\ren.ter", "to": "maps\\renamed.ter"},
                                        {"from": "maps\\twin1", "to": "other\\twin"}])"));
}

TEST(PakDiffTest, TroubleExitsWithTwo) {
    DiffFixture f;
    WriteBytes(f.dir / "text.pak", "not an archive at all, but long enough");
    // Same sizes, different stored bytes, and B's cannot be expanded: the answer is unknown.
    std::string broken = Zlib(kPayload);
    // XOR with a value other than zero is sure to alter the byte, and the length stays the same.
    broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x5A);
    const std::string good = Zlib(kPayload);
    WriteBytes(f.dir / "c1.pak", BuildArchive("DOCP", {}, {CompressedEntry(0, "p", kPayload)}).bytes);
    // The fourth field gives the expanded size, here the 3000 bytes of the real payload. With
    // stored and expanded sizes both equal to those in c1.pak, diff cannot answer from sizes and
    // has to expand the data.
    WriteBytes(
        f.dir / "c2.pak",
        BuildArchive("DOCP", {}, {{0, "p", broken, static_cast<std::int64_t>(kPayload.size())}}).bytes);
    // The message is only a part of the expected error text. For the single archive it is just the
    // common prefix, so that case checks the exit code and the form of the error but not its
    // wording.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {"missing second archive", {"diff", f.a, (f.dir / "none.pak").string()}, "none.pak"},
        {"missing first archive", {"diff", (f.dir / "none.pak").string(), f.b}, "none.pak"},
        {"not an archive", {"diff", f.a, (f.dir / "text.pak").string()}, "text.pak"},
        {"data that cannot be expanded",
         {"diff", (f.dir / "c1.pak").string(), (f.dir / "c2.pak").string()},
         "cannot be expanded"},
        {"one archive only", {"diff", f.a}, "pak: "},
    };
    // Guards the premise of the damaged case: if the stored sizes differed, diff could tell the
    // entries apart without expanding anything.
    ASSERT_EQ(good.size(), broken.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PakResult result = RunPak(f.dir, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(result.err.rfind("pak: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST(PakDiffTest, PairsRepeatedPathsInOrderAndEscapesControlBytes) {
    TempDir dir;
    // Two entries with one path: the first meets the first, the second is only in A.
    WriteBytes(
        dir / "a.pak",
        BuildArchive("NORK", {}, {{0, "twice", "1"}, {0, "TWICE", "2"}, {0, "bell\a\x1b[2J", "z"}}).bytes);
    // The content "1" equals that of the first entry in a.pak. Were it paired with TWICE, which
    // holds "2", the result would be a changed line instead of a renamed one.
    WriteBytes(dir / "b.pak", BuildArchive("NORK", {}, {{0, "Twice", "1"}}).bytes);
    const PakResult result = RunPak(dir, {"diff", (dir / "a.pak").string(), (dir / "b.pak").string()});
    EXPECT_EQ(result.exitCode, 1);
    // BEL and ESC are shown as their control pictures; the pair differs in case only.
    EXPECT_EQ(result.out, "only in A: bell\u2407\u241B[2J\nrenamed: twice -> Twice\nonly in A: TWICE\n");
}

TEST(PakDiffTest, ComparesAcrossLayouts) {
    TempDir dir;
    // The same path and payload are written in two layouts, compressed in one and plain in the
    // other. Neither difference may show, so the run exits with 0 and prints nothing.
    WriteBytes(dir / "docp.pak", BuildArchive("DOCP", {"d"}, {CompressedEntry(1, "x", kPayload)}).bytes);
    WriteBytes(dir / "lsdp.pak", BuildArchive("LSDP", {"d"}, {{1, "x", kPayload}}).bytes);
    const PakResult result = RunPak(dir, {"diff", (dir / "docp.pak").string(), (dir / "lsdp.pak").string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
}

}  // namespace
