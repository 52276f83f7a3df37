// The search inside entries: which lines match, how they are numbered and cut, text or binary,
// and the worker pool's order, failures and cancellation.
#include "document/EntrySearch.h"
#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <vector>

#ifndef _WIN32
#include <locale.h>
#include <regex.h>
#endif

namespace {

std::unique_ptr<LineMatcher> MustCompile(const SearchPattern& pattern) {
    std::string reason;
    std::unique_ptr<LineMatcher> matcher = LineMatcher::Compile(pattern, &reason);
    EXPECT_TRUE(matcher) << pattern.text << ": " << reason;
    return matcher;
}

// "number:text" for each matched line, and the outcome.
std::vector<std::string> Grep(const std::string& bytes, const SearchPattern& pattern, bool typeIsText = false,
                              EntrySearchOutcome* outcome = nullptr) {
    std::unique_ptr<LineMatcher> matcher = MustCompile(pattern);
    if (!matcher) return {};
    std::vector<FoundLine> lines;
    const EntrySearchOutcome result = SearchBytes(bytes, typeIsText, *matcher, lines);
    if (outcome) *outcome = result;
    std::vector<std::string> shown;
    for (const FoundLine& line : lines) shown.push_back(std::to_string(line.number) + ":" + line.text);
    return shown;
}

using Lines = std::vector<std::string>;

TEST(EntrySearchTest, MatchesLinesByPatternKind) {
    const std::string odf = "[WeaponClass]\r\nDamage = 15\r\n// damage is per shot\r\ndamageType=\"x\"\r\n";
    struct Case {
        const char* what;
        SearchPattern pattern;
        Lines expected;
    };
    const Case cases[] = {
        {"fixed, case kept", {"damage", true, false}, {"3:// damage is per shot", "4:damageType=\"x\""}},
        {"fixed, case ignored",
         {"DAMAGE", true, true},
         {"2:Damage = 15", "3:// damage is per shot", "4:damageType=\"x\""}},
        {"regex anchors at line start",
         {"^[Dd]amage", false, false},
         {"2:Damage = 15", "4:damageType=\"x\""}},
        // The CR of CRLF is no part of the line, so "$" sits before it.
        {"regex anchors at line end", {"15$", false, false}, {"2:Damage = 15"}},
        {"regex alternation, case ignored",
         {"weapon|type", false, true},
         {"1:[WeaponClass]", "4:damageType=\"x\""}},
        {"regex special characters in a fixed string", {"[WeaponClass]", true, false}, {"1:[WeaponClass]"}},
        {"nothing", {"armor", true, true}, {}},
        {"empty pattern matches every line",
         {"", false, false},
         {"1:[WeaponClass]", "2:Damage = 15", "3:// damage is per shot", "4:damageType=\"x\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Grep(odf, c.pattern), c.expected) << c.what;
}

TEST(EntrySearchTest, NumbersLinesOfEveryEndingKind) {
    // LF and CRLF mixed, a lone CR inside a line, an empty line and no line end at the end.
    const std::string text = "a1\nb\r\n\na\rx\r\na2";
    EXPECT_EQ(Grep(text, {"a", true, false}), (Lines{"1:a1", "4:a\rx", "5:a2"}));
    EXPECT_EQ(Grep(text, {"^$", false, false}), (Lines{"3:"}));
    // A final line end makes no empty line after it.
    EXPECT_EQ(Grep("x\n", {"^$", false, false}), Lines{});
    EXPECT_EQ(Grep("", {"", false, false}), Lines{});
}

TEST(EntrySearchTest, EveryByteIsOneCharacterAndOnlyAsciiCaseFolds) {
    // é and É in windows-1252: "." takes one byte, and case folding leaves them apart.
    EXPECT_EQ(Grep("caf\xE9\n", {"^caf.$", false, false}), (Lines{"1:caf\xE9"}));
    EXPECT_EQ(Grep("CAF\xC9\n", {"caf\xE9", true, true}), Lines{});
    EXPECT_EQ(Grep("CAF\xC9\n", {"caf\xE9", false, true}), Lines{});
    EXPECT_EQ(Grep("CAF\xE9\n", {"caf\xE9", false, true}), (Lines{"1:CAF\xE9"}));
}

TEST(EntrySearchTest, RefusesPatternsThatDoNotCompile) {
    for (const SearchPattern& pattern :
         {SearchPattern{"(", false, false}, SearchPattern{"a{2,1}", false, false},
          SearchPattern{"a\nb", true, false}, SearchPattern{"a\nb", false, false}}) {
        std::string reason;
        EXPECT_FALSE(LineMatcher::Compile(pattern, &reason)) << pattern.text;
        EXPECT_FALSE(reason.empty()) << pattern.text;
    }
}

TEST(EntrySearchTest, TellsTextFromBinaryByTypeAndFirstBytes) {
    struct Case {
        std::string bytes;
        bool typeIsText;
        bool binary;
    };
    const std::string late(kTextSniffBytes, 'a');
    const Case cases[] = {
        {"tab\tdamage\r\n", false, false},
        {std::string("a\0b damage", 10), false, true},
        {"bell\x07 damage", false, true},
        {"del\x7F damage", false, true},
        {"\x1A damage", false, true},
        // The text types are text whatever they hold.
        {std::string("a\0b damage", 10), true, false},
        // Only the first 64 KiB are looked at.
        {late + std::string("\0 damage", 8), false, false},
    };
    for (const Case& c : cases) {
        EntrySearchOutcome outcome;
        const Lines lines = Grep(c.bytes, {"damage", true, false}, c.typeIsText, &outcome);
        EXPECT_EQ(outcome.binaryMatch, c.binary) << c.bytes.substr(0, 12);
        EXPECT_EQ(lines.empty(), c.binary) << c.bytes.substr(0, 12);
    }
    EntrySearchOutcome outcome;
    EXPECT_TRUE(Grep(std::string("\0\0", 2), {"damage", true, false}, false, &outcome).empty());
    EXPECT_FALSE(outcome.binaryMatch);

    EXPECT_TRUE(IsTextTypeExtension("ODF"));
    EXPECT_TRUE(IsTextTypeExtension("inf"));
    EXPECT_FALSE(IsTextTypeExtension("tga"));
    EXPECT_FALSE(IsTextTypeExtension(""));
}

TEST(EntrySearchTest, LinesAcrossPiecesAndOverlongLines) {
    // A line that starts before the first piece's end and ends after it is found whole.
    std::string text(kSearchChunkBytes - 3, 'x');
    text += "\nabc-target-def\nlast";
    EXPECT_EQ(Grep(text, {"target", true, false}), (Lines{"2:abc-target-def"}));

    // A CRLF split between two pieces still loses its CR.
    std::string split = "a\n" + std::string(kSearchChunkBytes - 3, 'y');
    split += "\r\nhit\r\n";
    const Lines found = Grep(split, {"y$", false, false});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].back(), 'y');
    EXPECT_EQ(found[0].substr(0, 2), "2:");
    EXPECT_EQ(Grep(split, {"hit", true, false}), (Lines{"3:hit"}));

    // A line longer than kMostLineBytes is searched in pieces, all with its number, and said so.
    std::string longLine = "first\n" + std::string(3 * kMostLineBytes, 'z') + "needle\nafter needle\n";
    EntrySearchOutcome outcome;
    const Lines pieces = Grep(longLine, {"needle", true, false}, true, &outcome);
    EXPECT_TRUE(outcome.linesCut);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].substr(0, 2), "2:");
    EXPECT_EQ(pieces[0].substr(pieces[0].size() - 6), "needle");
    EXPECT_LE(pieces[0].size(), 2 + kMostLineBytes + kSearchChunkBytes);
    EXPECT_EQ(pieces[1], "3:after needle");
}

#ifndef _WIN32
// The plain reading of what the search promises: split at line feeds, each line without the CR
// of its CRLF, ASCII letters folded, the pattern tried on each line alone.
Lines ReferenceGrep(const std::string& bytes, const SearchPattern& pattern) {
    const auto fold = [&pattern](std::string text) {
        if (pattern.ignoreCase)
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    regex_t regex{};
    if (!pattern.fixed) {
        const int flags = REG_EXTENDED | (pattern.ignoreCase ? REG_ICASE : 0);
        EXPECT_EQ(regcomp(&regex, pattern.text.c_str(), flags), 0) << pattern.text;
    }
    Lines lines;
    std::uint64_t number = 1;
    for (std::size_t start = 0; start < bytes.size(); ++number) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line = bytes.substr(start, end - start);
        if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
        bool matched = false;
        if (pattern.fixed) {
            matched = fold(line).find(fold(pattern.text)) != std::string::npos;
        } else {
            regmatch_t match{};
            match.rm_eo = static_cast<regoff_t>(line.size());
            matched = regexec(&regex, line.data(), 1, &match, REG_STARTEND) == 0;
        }
        if (matched) lines.push_back(std::to_string(number) + ":" + line);
        start = end + 1;
    }
    if (!pattern.fixed) regfree(&regex);
    uselocale(previous);
    freelocale(cLocale);
    return lines;
}

TEST(EntrySearchTest, FindsWhatALineByLineReadingFinds) {
    // Lines of varied lengths from a few bytes, the code page's é and É and ASCII's neighbours of
    // the letters among them, LF and CRLF
    // ends and lone CRs, over several pieces of kSearchChunkBytes; and a line holding
    // "key42 = 7" (and a CRLF) across each piece's end, at several offsets.
    std::string text;
    std::uint32_t state = 12345;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    static constexpr std::string_view kBytes = "keyKEY42 =7\xC9\xE9\t\rab.Zz@`[{";
    for (std::size_t piece = 1; piece <= 3; ++piece) {
        while (text.size() < piece * kSearchChunkBytes - 16) {
            const std::size_t length = next() % 40;
            for (std::size_t i = 0; i < length; ++i) text += kBytes[next() % kBytes.size()];
            if (next() % 7 == 0) text += "Key42 = 7" + std::to_string(next() % 100000);
            text += next() % 2 ? "\r\n" : "\n";
        }
        text.resize(piece * kSearchChunkBytes - 4 - piece);
        text += "\nx key42 = 71234\r\nKEY4\xC9 \xE9t\xE9\r\n";
    }
    text += "last key42 = 7 without a line end\r";
    const SearchPattern patterns[] = {
        {"key42 = 7", true, true},
        {"KEY42", true, false},
        {"y4\xC9", true, true},
        {"\xE9t\xE9", true, true},
        {"y\r", true, false},
        // The letters' neighbours in ASCII do not fold.
        {"z@", true, true},
        {"`Z", true, true},
        {"[z{", true, true},
        {"a", true, false},
        {"", true, true},
        {"^key4[0-9]+ = 7[0-9]{4}$", false, true},
        {"key42 = 7", false, false},
        {"K[eE]y42 +=", false, false},
        {"(ab|ke)y4.", false, true},
        {"ab+\\.", false, false},
        {"=7?7$", false, false},
        {"\xC9\t*b", false, true},
        {"Y4\xE9", false, true},
        {"[[:space:]]\xE9", false, false},
        {"\t$", false, false},
    };
    for (const SearchPattern& pattern : patterns) {
        EntrySearchOutcome outcome;
        const Lines found = Grep(text, pattern, true, &outcome);
        EXPECT_FALSE(outcome.linesCut);
        EXPECT_TRUE(found == ReferenceGrep(text, pattern))
            << pattern.text << (pattern.fixed ? " fixed" : " regex")
            << (pattern.ignoreCase ? " ignoring case" : "") << ": " << found.size() << " lines";
    }
}
#endif

// Archive files for the pool: entries stored raw and compressed, one damaged.
class RecordingSink final : public EntrySearchSink {
public:
    void OnLines(std::size_t index, std::span<const FoundLine> lines) override {
        for (const FoundLine& line : lines)
            events.push_back(std::to_string(index) + ":" + std::to_string(line.number) + ":" + line.text);
        if (cancelAfterLines > 0 && events.size() >= cancelAfterLines) cancel.store(true);
    }
    void OnEntryDone(std::size_t index, const EntrySearchOutcome& outcome) override {
        done.push_back(index);
        outcomes.push_back(outcome);
    }
    std::vector<std::string> events;
    std::vector<std::size_t> done;
    std::vector<EntrySearchOutcome> outcomes;
    std::atomic<bool> cancel{false};
    std::size_t cancelAfterLines = 0;
};

class EntrySearchPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<RawEntry> raw;
        for (int i = 0; i < 40; ++i) {
            std::string text;
            for (int line = 1; line <= 200; ++line)
                text += (line % (i + 2) == 0 ? "Damage=" + std::to_string(i) : "other") + "\r\n";
            m_texts.push_back(text);
            const std::string name = "e" + std::to_string(i) + ".odf";
            if (i % 2)
                raw.push_back({0, name, Zlib(text, 6), static_cast<std::int64_t>(text.size())});
            else
                raw.push_back({0, name, text});
        }
        // Many matches in one large entry: more than a worker may hold before it is handed over.
        std::string big;
        for (int line = 0; line < 400000; ++line) big += "Damage= big line\n";
        m_texts.push_back(big);
        raw.push_back({0, "big.txt", Zlib(big, 6), static_cast<std::int64_t>(big.size())});
        WriteBytes(m_path, BuildArchive("DOCP", {}, raw).bytes);
        ASSERT_TRUE(m_archive.Open(m_path.c_str()));
        m_file = m_archive.DuplicateDataFile(PakDataSource::ArchiveFile);
        ASSERT_TRUE(m_file.IsOpen());
        for (const PakFile* f = m_archive.GetFirstFile(); f; f = m_archive.GetNextFile(f))
            m_entries.push_back(
                {&m_file, EntryExtent{f->GetOffset(), f->GetStoredSize(), f->GetUnpackedSize()}, true});
    }

    TempDir m_dir;
    std::filesystem::path m_path = m_dir / "pool.pak";
    PakArchive m_archive;
    FileHandle m_file;
    std::vector<std::string> m_texts;
    std::vector<SearchEntry> m_entries;
};

TEST_F(EntrySearchPoolTest, HandsOverEveryEntryInOrderAsOneThreadWouldFindIt) {
    const SearchPattern pattern{"damage=", true, true};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        for (const std::string& line : Grep(m_texts[i], pattern, true))
            expected.push_back(std::to_string(i) + ":" + line);

    for (unsigned workers : {1u, 3u, 8u}) {
        RecordingSink sink;
        const EntrySearchSummary summary = SearchEntries(m_entries, pattern, sink, sink.cancel, workers);
        EXPECT_FALSE(summary.cancelled);
        EXPECT_EQ(summary.failedEntries, 0u);
        EXPECT_EQ(summary.matchedEntries, m_entries.size());
        EXPECT_EQ(sink.done.size(), m_entries.size());
        for (std::size_t i = 0; i < sink.done.size(); ++i) EXPECT_EQ(sink.done[i], i);
        EXPECT_EQ(sink.events.size(), expected.size()) << workers << " workers";
        EXPECT_TRUE(sink.events == expected) << workers << " workers";
    }
}

TEST_F(EntrySearchPoolTest, CancelStopsSoonAndLeavesTheRestOut) {
    RecordingSink sink;
    sink.cancelAfterLines = 5;
    const EntrySearchSummary summary = SearchEntries(m_entries, {"other", true, false}, sink, sink.cancel, 4);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_LT(sink.done.size(), m_entries.size());
}

TEST_F(EntrySearchPoolTest, DamagedEntryFailsAndTheOthersAreStillSearched) {
    // The second entry is compressed; point the first compressed one at bytes that are no stream.
    std::vector<SearchEntry> entries = m_entries;
    entries[1].extent.offset = entries[0].extent.offset;
    RecordingSink sink;
    const EntrySearchSummary summary = SearchEntries(entries, {"Damage=", true, false}, sink, sink.cancel, 2);
    EXPECT_EQ(summary.failedEntries, 1u);
    ASSERT_EQ(sink.outcomes.size(), entries.size());
    EXPECT_TRUE(sink.outcomes[1].readFailed);
    EXPECT_FALSE(sink.outcomes[2].readFailed);
    EXPECT_GT(sink.outcomes[2].lineCount, 0u);
}

TEST(EntrySearchBudgetTest, GrowsWithWorkersNotWithEntries) {
    EXPECT_EQ(GetSearchMemoryBudget(2), 2 * GetSearchMemoryBudget(1));
    EXPECT_LT(GetSearchMemoryBudget(16), std::size_t{512} << 20);
}

}  // namespace
