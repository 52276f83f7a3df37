// The file list's column texts, file types, sort keys, selection, rename and delete.
#include "ui/FileList.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "tests/core/UiFixtures.h"
#include "ui/CommandIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks the file list without a window: first the free functions that format sizes, ratios and
// types and that compare and sort files, then FileList itself. The FileList tests put files in an
// archive, call FillList to take one folder's files as rows, and then sort, filter, select, rename
// or delete. They compare the row names, the archive and the events a recording host received.
// Events are often cleared just before the step under test, so that the fill does not show up in
// them. A sort may run in the background after a fill, and the operations that depend on row order
// must settle it first.
TEST(FileListTexts, SizesShowThousandsAndOneCutTenthsDigit) {
    struct Case {
        std::uint32_t bytes;
        const char* text;
    };
    // A KB is 1000 bytes here and the tenths digit is cut, not rounded: 30864 bytes are 308 whole
    // hundreds, shown as "30,8". Thousands of KB get no separator, and the last row is the largest
    // 32-bit size.
    const Case cases[] = {
        {0, "0,0 KB"},          {99, "0,0 KB"},
        {100, "0,1 KB"},        {999, "0,9 KB"},
        {1000, "1,0 KB"},       {1099, "1,0 KB"},
        {123456, "123,4 KB"},   {30864, "30,8 KB"},
        {1234567, "1234,5 KB"}, {4294967295u, "4294967,2 KB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatKiloBytes(c.bytes), c.text) << c.bytes;
}

TEST(FileListTexts, RatioShowsTheSavedShareRoundedHalfUp) {
    struct Case {
        std::uint32_t stored;
        std::uint32_t unpacked;
        int storedPercent;
        const char* text;
    };
    // The saved share is 100 less the rounded stored percentage: 3 of 8 is 37.5, rounded to 38,
    // which leaves 62. A stored percentage of -1 means there is none to give, either because the
    // unpacked size is 0 or because the number does not fit an int. That case and a file that grew
    // both show "0 %".
    const Case cases[] = {
        {0, 0, -1, "0 %"},             // empty file
        {30864, 123456, 25, "75 %"},   //
        {8, 8, 100, "0 %"},            // stored raw
        {3, 8, 38, "62 %"},            // 37.5 rounds up
        {1, 3, 33, "67 %"},            // 33.3 rounds down
        {2, 3, 67, "33 %"},            //
        {10, 5, 200, "0 %"},           // grew: shown as 0
        {4294967295u, 1, -1, "0 %"},   // past the int range
        {0, 4294967295u, 0, "100 %"},  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetStoredPercent(c.stored, c.unpacked), c.storedPercent) << c.stored << "/" << c.unpacked;
        EXPECT_EQ(FormatSavedPercent(c.stored, c.unpacked), c.text) << c.stored << "/" << c.unpacked;
    }
}

TEST(FileListTexts, FileTypesComeFromTheTableOrTheExtension) {
    struct Case {
        const char* extension;
        const char* description;
        int icon;
    };
    // The lookup ignores ASCII case and needs the whole extension, so "txt2" is not a text file.
    // An extension outside the table is upper-cased and followed by " File". Only ASCII letters
    // change, so the byte 0xE9 stays, and the 36-character extension is cut to its first 32.
    const Case cases[] = {
        {"pic", "Pic Image", 1},
        {"TGA", "Targa Image", 1},
        {"bmp", "Windows Bitmap", 1},
        {"Wav", "Microsoft Wave", 2},
        {"odf", "Object Definition File", 4},
        {"cfg", "Configuration File", 4},
        {"inf", "Configuration File", 4},
        {"ini", "Configuration File", 4},
        {"TXT", "Text File", 3},
        {"des", "Description File", 3},
        {"otf", "Objectives File", 3},
        {"wat", "Level Data", 0},
        {"mrq", "Level Data", 0},
        {"ter", "Level Data", 0},
        {"trn", "Level Data", 0},
        {"sky", "Level Data", 0},
        {"hgt", "Level Data (Dunmor)", 0},
        {"lgt", "Level Data (Dunmor)", 0},
        {"mat", "Level Data (Dunmor)", 0},
        {"xsi", "3D Object Data", 5},
        {"msh", "3D Mesh Data", 5},
        {"", "Unknown Format", 6},
        {"xyz", "XYZ File", 6},
        {"dat", "DAT File", 6},
        {"t\xe9x", "T\xe9X File", 6},
        {"txt2", "TXT2 File", 6},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 File", 6},
    };
    for (const Case& c : cases) {
        FileType type = LookUpFileType(c.extension);
        EXPECT_EQ(type.description, c.description) << c.extension;
        EXPECT_EQ(type.icon, c.icon) << c.extension;
    }
}

TEST(FileListTexts, ColumnsHaveTheirHeadingsAlignmentAndWidths) {
    auto columns = GetFileColumns();
    // The loop below indexes arrays of five, so a different count has to stop the test here.
    ASSERT_EQ(columns.size(), 5u);
    const char* headings[] = {"Name", "Type", "Size", "Ratio", "Packed"};
    const bool right[] = {false, false, true, true, true};
    const int widths[] = {150, 150, 100, 50, 100};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_STREQ(columns[i].heading, headings[i]);
        EXPECT_EQ(columns[i].alignRight, right[i]) << i;
        EXPECT_EQ(columns[i].width, widths[i]) << i;
    }
}

TEST(FileListKeys, EnterAndDeletePostCommandsInsertOnlyBeeps) {
    struct Case {
        ViewKey key;
        FileKeyAction action;
        int command;
    };
    const Case cases[] = {
        {ViewKey::Enter, FileKeyAction::PostCommand, Command::ViewFile},
        {ViewKey::Delete, FileKeyAction::PostCommand, Command::DeleteFiles},
        {ViewKey::Insert, FileKeyAction::Beep, 0},
        {ViewKey::Other, FileKeyAction::None, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, which proves that GetKeyAction writes the command
        // even when there is none to post; it must then be 0.
        int command = -1;
        EXPECT_EQ(FileList::GetKeyAction(c.key, command), c.action);
        EXPECT_EQ(command, c.command);
    }
}

// Writes the host calls down as text so that a test can compare their order as well as their
// number. The modified flag is counted apart from the events and so does not appear in those
// comparisons.
class RecordingListHost : public FileListHost {
public:
    int modified = 0;
    std::vector<std::string> events;
    void SetModifiedFlag() override { ++modified; }
    void OnBeginReset() override { events.push_back("begin reset"); }
    void OnEndReset() override { events.push_back("end reset"); }
    void OnBeginRemoveRows(std::size_t first, std::size_t last) override {
        // Both row numbers belong to the range: removing the single row 4 reads "remove 4..4".
        events.push_back("remove " + std::to_string(first) + ".." + std::to_string(last));
    }
    void OnEndRemoveRows() override { events.push_back("removed"); }
    void OnBeginReorder() override { events.push_back("begin reorder"); }
    void OnEndReorder() override { events.push_back("end reorder"); }
    void OnSelectionChanged() override { events.push_back("selection"); }
    void OnLabelChanged(std::size_t row) override { events.push_back("label " + std::to_string(row)); }
};

// The host, prompter, settings and poster live in the fixture, while the lists are locals of the
// tests. A list is therefore destroyed before the host it points to.
class FileListTest : public UiTest {
protected:
    // Reads the rows as shown, so the result follows the current sort and filter.
    std::vector<std::string> Names(const FileList& list) const {
        std::vector<std::string> names;
        for (PakFile* file : list.GetFiles()) names.emplace_back(file->GetName());
        return names;
    }

    RecordingListHost host;
    FakePrompter prompter;
    FakeSettingsStore settings;
    FakeCommandPoster poster;
};

TEST_F(FileListTest, FillListsOnlyTheFolderInNameOrder) {
    PakFolder* maps = archive->AddFolder("maps");
    PakFolder* other = archive->AddFolder("other");
    ASSERT_NE(AddStoredFile(*archive, maps, "b.txt", "bb"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, maps, "A.txt", "a"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, maps, "c.txt", "c"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, other, "elsewhere.txt", "e"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "root.txt", "r"), nullptr);

    FileList list(&host);
    list.FillList(*archive, maps);
    // A.txt was added after b.txt and still comes first, because the fill orders by name without
    // regard to ASCII case.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.txt", "b.txt", "c.txt"}));
    // The host sees one reset around the whole fill, not an event for each row.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset"}));
    list.FillList(*archive, nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"root.txt"}));
    // The marker stands for no folder that holds files, so the list becomes empty. A null folder,
    // by contrast, lists the files at the root.
    list.FillList(*archive, PathOnlyFolderMarker());
    EXPECT_EQ(list.GetCount(), 0u);
}

// Names whose first 16 lowered bytes tie, that differ only in case, that repeat, and that
// are prefixes of one another: every branch of the sort keys.
std::vector<std::string> AwkwardNames(std::size_t count) {
    // The first two stems are longer than 16 bytes, so names built from them still tie after 16
    // lowered bytes and must be told apart by the rest. The empty stem gives names that are only a
    // number.
    static const char* const kStems[] = {
        "level_terrain_height_", "Level_Terrain_Height_", "a", "A", "", "sounds.wav", "SOUNDS.WAV", "b"};
    std::vector<std::string> names;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same names on
        // every run. From seed 7 the first step gives 3429651764, which picks the empty stem and
        // the number 16, so the first name is "16".
        seed = seed * 1103515245u + 12345u;
        std::string name = kStems[(seed >> 16) % 8];
        // About two names in three get a number from 0 to 96; the others stay bare stems, which
        // makes exact repeats and prefixes common.
        if ((seed >> 8) % 3 != 0) name += std::to_string((seed >> 4) % 97);
        // The empty stem without a number would leave no name at all.
        if (name.empty()) name = "x";
        names.push_back(name);
    }
    return names;
}

TEST_F(FileListTest, SortsOfManyRowsGiveTheOrderOfOneStableSort) {
    // Enough rows for the sort to be shared between threads.
    const std::vector<std::string> names = AwkwardNames(300000);
    PakFolder* big = archive->AddFolder("big");
    std::vector<PakFile*> files;
    std::string block;
    std::vector<std::size_t> ends;
    for (const std::string& name : names) {
        files.push_back(archive->AddFile(name.c_str(), big));
        ASSERT_NE(files.back(), nullptr);
        // The names are joined without separators and ends holds the offset just past each one:
        // "ab" and "c" would give "abc" with ends 2 and 3.
        block += name;
        ends.push_back(block.size());
    }
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        std::vector<std::size_t> expected(files.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        // Descending swaps the two arguments instead of reversing the ascending result. Files with
        // equal names therefore keep their original order in both directions, and reversing would
        // turn them round.
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
            return descending ? CompareFiles(files[b], files[a], FileColumnName) < 0
                              : CompareFiles(files[a], files[b], FileColumnName) < 0;
        });
        EXPECT_EQ(GetSortedRows(files, FileColumnName, descending), expected);
        if (!descending) {
            // The sort that works from the joined names takes no direction, so it is compared in
            // the ascending pass only.
            EXPECT_EQ(GetNameSortedRows(block, ends), expected);
        }
    }
}

TEST_F(FileListTest, ALargeFolderShowsAtOnceAndTakesNameOrderWhenTheSortEnds) {
    PakFolder* big = archive->AddFolder("big");
    for (const std::string& name : AwkwardNames(500)) ASSERT_NE(archive->AddFile(name.c_str(), big), nullptr);
    // This list keeps its default threshold, under which 500 rows are sorted before FillList
    // returns. It serves as the reference order for the other list.
    FileList sorted;
    sorted.FillList(*archive, big);
    ASSERT_FALSE(sorted.IsSortPending());

    FileList list(&host);
    // With the threshold at 100, the 500 files are enough to send the name sort to the background.
    list.SetBackgroundSortRows(100);
    list.FillList(*archive, big);
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset"}));
    ASSERT_TRUE(list.IsSortPending());
    // Every file is there at once, in the folder's own order.
    std::vector<PakFile*> folderOrder;
    for (PakFile* f = archive->GetFirstFileInFolder(big); f; f = archive->GetNextFileInFolder(f))
        folderOrder.push_back(f);
    EXPECT_EQ(list.GetFiles(), folderOrder);
    // A selection made meanwhile moves with its file.
    PakFile* chosen = list.GetFile(7);
    list.SetSelected(7, true);
    list.SetFocusedRow(7);
    host.events.clear();
    // The sort may still be running at this point. The call with true must not return until its
    // order is in place, as the next checks rely on it.
    ASSERT_TRUE(list.ApplyPendingSort(true));
    EXPECT_FALSE(list.IsSortPending());
    EXPECT_EQ(list.GetFiles(), sorted.GetFiles());
    // The late sort is announced as a reorder and not as a reset, since the same files stay in the
    // list and the selection and focus go with them.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reorder", "end reorder"}));
    EXPECT_EQ(list.GetFocusedSelectedFile(), chosen);
    EXPECT_EQ(list.GetSelectedFiles(), std::vector<PakFile*>{chosen});
    // With nothing left to apply, the call still answers true.
    EXPECT_TRUE(list.ApplyPendingSort());

    // A refill drops the sort it started before; a sort by a column, a filter and a delete each
    // settle it first, so they act on the rows in name order.
    list.FillList(*archive, nullptr);
    // Starts a background sort of 500 files and replaces the rows at once. The root has no files,
    // so a count above 0 would mean that rows of the dropped fill came back.
    list.FillList(*archive, big);
    list.FillList(*archive, nullptr);
    EXPECT_FALSE(list.IsSortPending());
    EXPECT_EQ(list.GetCount(), 0u);

    list.FillList(*archive, big);
    // The column sort comes while the name sort is pending. Files with equal keys keep the order
    // they had, so the result matches the reference list only if the name order was applied first.
    list.SortByColumn(FileColumnName, true);
    sorted.SortByColumn(FileColumnName, true);
    EXPECT_EQ(list.GetFiles(), sorted.GetFiles());
    // While a sort other than by name is chosen, a fill sorts before it returns.
    list.FillList(*archive, big);
    EXPECT_FALSE(list.IsSortPending());
    EXPECT_EQ(list.GetFiles(), sorted.GetFiles());

    // Going back to ascending by name lets the next fill use the background sort again; under the
    // descending sort it did not.
    list.SortByColumn(FileColumnName);
    list.FillList(*archive, big);
    ASSERT_TRUE(list.IsSortPending());
    list.SetFilter("a*");
    EXPECT_FALSE(list.IsSortPending());
    sorted.SortByColumn(FileColumnName);
    sorted.SetFilter("a*");
    EXPECT_EQ(list.GetFiles(), sorted.GetFiles());
    // The filter outlives a fill, so it has to be cleared for the next one to show the full
    // folder.
    list.SetFilter("");

    list.FillList(*archive, big);
    ASSERT_TRUE(list.IsSortPending());
    list.SetSelected(0, true);
    // Row 0 is still the folder's first file and not the first by name. The pointer is kept
    // because the delete applies the pending order first, after which the file may have another
    // row number.
    PakFile* doomed = list.GetFile(0);
    // The value "0" turns the question off. The fake store looks up lowered names, so an entry put
    // straight into its map must be in lower case.
    settings.values[{"settings", "confirmfiledelete"}] = "0";
    ASSERT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    EXPECT_FALSE(list.IsSortPending());
    EXPECT_EQ(list.FindRow(doomed), FileList::kNoRow);
    EXPECT_EQ(list.GetCount(), 499u);
    // The comparison is a strict less-than, so neighbours with equal names pass.
    EXPECT_TRUE(std::is_sorted(list.GetFiles().begin(), list.GetFiles().end(), [](PakFile* a, PakFile* b) {
        return CompareFiles(a, b, FileColumnName) < 0;
    }));
}

TEST_F(FileListTest, RowsShowTheFileTexts) {
    std::string text(1000, 'x');
    PakFile* packed = AddStoredFile(*archive, nullptr, "Readme.TXT", text, 9);
    PakFile* raw = AddStoredFile(*archive, nullptr, "notes", "12345");
    // A name that ends in a dot has an empty extension and gets the same type as a name without a
    // dot.
    PakFile* empty = AddStoredFile(*archive, nullptr, "empty.", "");
    ASSERT_TRUE(packed && raw && empty);
    // Fails early if the 1000 equal bytes were not packed well, since the row's Packed and Ratio
    // texts are meant to differ from those of a raw file.
    ASSERT_LT(packed->GetStoredSize(), 100u);

    FileList list;
    list.FillList(*archive, nullptr);
    ASSERT_EQ(Names(list), (std::vector<std::string>{"empty.", "notes", "Readme.TXT"}));
    // The packed size depends on the compressor, so the expected texts come from the formatters,
    // which have tests of their own.
    std::string packedSize = FormatKiloBytes(packed->GetStoredSize());
    std::string saved = FormatSavedPercent(packed->GetStoredSize(), 1000);
    const std::vector<std::vector<std::string>> expected = {
        {"empty.", "Unknown Format", "0,0 KB", "0 %", "0,0 KB"},
        {"notes", "Unknown Format", "0,0 KB", "0 %", "0,0 KB"},
        {"Readme.TXT", "Text File", "1,0 KB", saved, packedSize},
    };
    for (std::size_t row = 0; row < expected.size(); ++row) {
        for (int column = 0; column < FileColumnCount; ++column) {
            EXPECT_EQ(list.GetColumnText(row, column), expected[row][column]) << row << "," << column;
        }
    }
    // Column 5 is one past the last and gives an empty text.
    EXPECT_EQ(list.GetColumnText(0, 5), "");
    EXPECT_EQ(list.GetFileType(2).icon, FileIconText);
    // Guards the expected row above: with "0 %" it could not tell a packed file from a raw one.
    EXPECT_NE(saved, "0 %");
}

TEST_F(FileListTest, CompareFilesOrdersEachColumnAscending) {
    PakFile* txt = AddStoredFile(*archive, nullptr, "zeta.txt", "plain text");
    PakFile* wav = AddStoredFile(*archive, nullptr, "Alpha.WAV", std::string(4000, 'w'), 9);
    ASSERT_TRUE(txt && wav);
    // Sorting by Type orders by extension, the reverse of the descriptions' order.
    EXPECT_LT(CompareFiles(txt, wav, FileColumnType), 0);
    EXPECT_GT(CompareFiles(txt, wav, FileColumnName), 0);
    EXPECT_LT(CompareFiles(txt, wav, FileColumnSize), 0);
    // The short text is stored raw and sorts before the packed file, so this column runs from
    // nothing saved to much saved.
    EXPECT_LT(CompareFiles(txt, wav, FileColumnRatio), 0);
    EXPECT_EQ(CompareFiles(txt, txt, FileColumnName), 0);
    // A null file on either side, like a column number out of range, compares as equal.
    EXPECT_EQ(CompareFiles(txt, nullptr, FileColumnName), 0);
    EXPECT_EQ(CompareFiles(nullptr, wav, FileColumnName), 0);
    EXPECT_EQ(CompareFiles(txt, wav, 5), 0);
    EXPECT_EQ(CompareFiles(txt, wav, -1), 0);
}

TEST(FileListCompare, NamesCompareBytewiseWithoutAsciiCase) {
    EXPECT_EQ(CompareNoCase("ABC", "abc"), 0);
    // When one name is a prefix of the other, the shorter one comes first.
    EXPECT_LT(CompareNoCase("ab", "abc"), 0);
    EXPECT_GT(CompareNoCase("abc", "AB"), 0);
    // "_" (0x5F) lies between "Z" and "a": after lowering, letters come after it.
    EXPECT_LT(CompareNoCase("_x", "Ax"), 0);
    // Bytes above 0x7F compare as unsigned values.
    EXPECT_GT(CompareNoCase("\xE9", "z"), 0);
    EXPECT_NE(CompareNoCase("\xC9", "\xE9"), 0) << "only ASCII letters are folded";
}

// The file names are chosen so that the ratio order c, d, b, a differs from name order, and a sort
// that did nothing would fail. An empty file has no ratio and goes last.
TEST_F(FileListTest, SortingByRatioPutsRawFirstThenMoreSavedThenEmpty) {
    std::string noisy;
    // Since 251 is prime, the bytes run through 251 different values before they repeat. This
    // packs less well than a run of one letter, so d-some lands between the raw file and b-most.
    for (int i = 0; i < 4000; ++i) noisy += static_cast<char>((i * 7919) % 251);
    PakFile* empty = AddStoredFile(*archive, nullptr, "a-empty", "");
    PakFile* most = AddStoredFile(*archive, nullptr, "b-most", std::string(4000, 'm'), 9);
    PakFile* raw = AddStoredFile(*archive, nullptr, "c-raw", "stored as it is");
    PakFile* some = AddStoredFile(*archive, nullptr, "d-some", noisy + std::string(4000, 's'), 9);
    ASSERT_TRUE(empty && most && raw && some);
    ASSERT_TRUE(some->IsCompressed());
    // Compares in thousandths, which keeps differences that whole percentages could hide, and
    // makes sure the two packed files really have different ratios.
    ASSERT_GT(some->GetStoredSize() * 1000 / some->GetUnpackedSize(),
              most->GetStoredSize() * 1000 / most->GetUnpackedSize());

    FileList list(&host);
    list.FillList(*archive, nullptr);
    host.events.clear();
    list.SortByColumn(FileColumnRatio);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c-raw", "d-some", "b-most", "a-empty"}));
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reorder", "end reorder"}));
    // Sorting by the same column again keeps the direction; turning it round is the work of
    // ClickColumn.
    list.SortByColumn(FileColumnRatio);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c-raw", "d-some", "b-most", "a-empty"}));
    list.SortByColumn(FileColumnPacked);
    EXPECT_EQ(Names(list).back(), "d-some");
    EXPECT_EQ(Names(list).front(), "a-empty");
    list.SortByColumn(FileColumnName);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a-empty", "b-most", "c-raw", "d-some"}));
    host.events.clear();
    // A column that does not exist is ignored, and the host hears of no reorder.
    list.SortByColumn(7);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(FileListTest, ASecondClickOnAHeadingSortsDescendingAndEqualKeysKeepTheirOrder) {
    // Sizes 2, 1, 2, 3: b and d tie; in name order b comes before d.
    ASSERT_NE(AddStoredFile(*archive, nullptr, "d", "22"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "c", "1"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "b", "22"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "a", "333"), nullptr);
    FileList list(&host);
    list.FillList(*archive, nullptr);
    // A fill in name order does not count as a chosen sort, so the column is still -1.
    EXPECT_EQ(list.GetSortColumn(), -1);

    const struct {
        int column;
        std::vector<std::string> names;
        bool descending;
    } clicks[] = {
        {FileColumnSize, {"c", "b", "d", "a"}, false},
        {FileColumnSize, {"a", "b", "d", "c"}, true},
        {FileColumnSize, {"c", "b", "d", "a"}, false},
        {FileColumnName, {"a", "b", "c", "d"}, false},
        {FileColumnName, {"d", "c", "b", "a"}, true},
        // Another column starts ascending; equal sizes keep the order they had (d before b).
        {FileColumnPacked, {"c", "d", "b", "a"}, false},
    };
    // The clicks build on one another, as each sort starts from the rows the last one left. Before
    // the Packed click the order is d, c, b, a, which is why d precedes b among the equal sizes.
    for (const auto& click : clicks) {
        list.ClickColumn(click.column);
        EXPECT_EQ(Names(list), click.names) << click.column;
        EXPECT_EQ(list.GetSortColumn(), click.column);
        EXPECT_EQ(list.IsSortDescending(), click.descending);
    }
    // The sort chosen stays for the next fill, whose rows start in name order.
    list.SortByColumn(FileColumnSize, true);
    list.FillList(*archive, nullptr);
    // The fill starts again from a, b, c, d and then applies the chosen size sort, so the tied b
    // and d are back in name order.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "d", "c"}));

    std::vector<PakFile*> files = list.GetFiles();
    const std::vector<std::size_t> ascending = GetSortedRows(files, FileColumnSize);
    const std::vector<std::size_t> descending = GetSortedRows(files, FileColumnSize, true);
    // The rows are now a, b, d, c with sizes 3, 2, 2, 1. Ascending gives the indices 3, 1, 2, 0,
    // and descending leaves the rows as they are; the tied rows 1 and 2 keep their order both
    // times.
    EXPECT_EQ(ascending, (std::vector<std::size_t>{3, 1, 2, 0}));
    EXPECT_EQ(descending, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST_F(FileListTest, WithAHistoryRenameAndDeleteAreStepsThatUndo) {
    PakFile* a = AddStoredFile(*archive, nullptr, "a.txt", "1");
    PakFile* b = AddStoredFile(*archive, nullptr, "b.txt", "22");
    ASSERT_TRUE(a && b);
    EditHistory history(*archive);
    FileList list(&host);
    // With a history attached, the list's rename and delete are recorded as steps that can be
    // undone.
    list.SetEditHistory(&history);
    list.FillList(*archive, nullptr);
    ASSERT_TRUE(list.EndLabelEdit(*archive, 0, std::string("c.txt")));
    EXPECT_EQ(history.GetUndoName(), "Rename File");
    list.SelectAllFiles();
    settings.values[{"settings", "confirmfiledelete"}] = "0";
    ASSERT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    EXPECT_EQ(archive->GetFileCount(), 0u);
    // Deleting both files is one step, so a single Undo brings both back.
    EXPECT_EQ(history.GetUndoName(), "Delete 2 Files");

    std::optional<EditOutcome> outcome = history.Undo();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->files, (std::vector<PakFile*>{a, b})) << "in the order they were removed";
    // The second Undo takes back the rename, which was the earlier step.
    ASSERT_TRUE(history.Undo());
    EXPECT_STREQ(archive->GetFileName(a), "a.txt");
    // The same pointer is found again: undoing a delete restores the file object itself, not a
    // copy.
    EXPECT_EQ(archive->FindFile("b.txt"), b);
}

TEST_F(FileListTest, SelectFilesSelectsTheirRowsAndFocusesTheFirst) {
    PakFile* a = AddStoredFile(*archive, nullptr, "a", "1");
    PakFile* b = AddStoredFile(*archive, nullptr, "b", "1");
    PakFile* c = AddStoredFile(*archive, nullptr, "c", "1");
    // This file is in another folder and has no row in the list, so SelectFiles has to pass over
    // it.
    PakFile* elsewhere = AddStoredFile(*archive, archive->AddFolder("f"), "x", "1");
    FileList list(&host);
    list.FillList(*archive, nullptr);
    // An earlier selection that the call below must replace, not add to.
    list.SetSelected(0, true);
    host.events.clear();
    list.SelectFiles({c, elsewhere, b});
    EXPECT_EQ(list.GetSelectedFiles(), (std::vector<PakFile*>{b, c}));
    // The selected files come back in row order, b then c, but the focus follows the order of the
    // argument, whose first file is c.
    EXPECT_EQ(list.GetFocusedSelectedFile(), c);
    EXPECT_EQ(host.events, (std::vector<std::string>{"selection"}));
    // An empty argument clears the focus as well as the selection.
    list.SelectFiles({});
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_EQ(list.GetFocusedRow(), FileList::kNoRow);
    (void)a;
}

TEST_F(FileListTest, SelectionAndFocusMoveWithTheirFilesWhenSorting) {
    ASSERT_NE(AddStoredFile(*archive, nullptr, "a.wav", "1"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "b.txt", "22"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "c.bmp", "333"), nullptr);
    FileList list;
    list.FillList(*archive, nullptr);
    list.SetSelected(0, true);
    list.SetFocusedRow(0);
    ASSERT_EQ(list.GetFocusedSelectedFile()->GetName(), "a.wav");

    list.SortByColumn(FileColumnType);  // bmp, txt, wav
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c.bmp", "b.txt", "a.wav"}));
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // Sorting by type moves a.wav from row 0 to row 2. Selection, focus and the stored type must
    // all move with it, or they would describe c.bmp.
    EXPECT_TRUE(list.IsSelected(2));
    EXPECT_EQ(list.GetFocusedRow(), 2u);
    EXPECT_EQ(list.GetFocusedSelectedFile()->GetName(), "a.wav");
    EXPECT_EQ(list.GetFileType(2).description, "Microsoft Wave");
}

TEST_F(FileListTest, FocusedAndSelectedAreSeparateStates) {
    ASSERT_NE(AddStoredFile(*archive, nullptr, "a", "1"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "b", "1"), nullptr);
    FileList list(&host);
    list.FillList(*archive, nullptr);
    EXPECT_EQ(list.GetFocusedSelectedRow(), FileList::kNoRow);
    list.SetFocusedRow(1);
    // The focused selected file needs one row to have both states. Here row 1 has the focus but is
    // not selected, and after the next step row 0 is selected but has no focus.
    EXPECT_EQ(list.GetFocusedSelectedFile(), nullptr);
    list.SetSelected(0, true);
    EXPECT_EQ(list.GetFocusedSelectedFile(), nullptr);
    list.SetSelected(1, true);
    // Selecting a row that is already selected must not count it twice.
    list.SetSelected(1, true);
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_EQ(list.GetFocusedSelectedRow(), 1u);
    list.SetSelected(0, false);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    list.ClearSelection();
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    host.events.clear();
    list.SelectAllFiles();
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_TRUE(list.IsSelected(0) && list.IsSelected(1));
    // Selecting all rows sends one event, however many rows change.
    EXPECT_EQ(host.events, (std::vector<std::string>{"selection"}));
    // A refill clears both.
    list.FillList(*archive, nullptr);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_EQ(list.GetFocusedRow(), FileList::kNoRow);
}

TEST_F(FileListTest, RenameTakesTheNameButKeepsTheTypeUntilTheNextFill) {
    PakFile* file = AddStoredFile(*archive, nullptr, "a.txt", "x");
    ASSERT_NE(file, nullptr);
    FileList list(&host);
    list.FillList(*archive, nullptr);

    EXPECT_TRUE(list.EndLabelEdit(*archive, 0, std::string("a.wav")));
    EXPECT_EQ(file->GetName(), "a.wav");
    EXPECT_EQ(list.GetColumnText(0, FileColumnName), "a.wav");
    // The type is worked out when the list is filled and kept with the row, so the new extension
    // shows up only after the refill below.
    EXPECT_EQ(list.GetColumnText(0, FileColumnType), "Text File");
    EXPECT_EQ(host.modified, 1);
    list.FillList(*archive, nullptr);
    EXPECT_EQ(list.GetColumnText(0, FileColumnType), "Microsoft Wave");

    // Cancelled and empty edits are refused; a name another file has is not.
    EXPECT_FALSE(list.EndLabelEdit(*archive, 0, std::nullopt));
    EXPECT_FALSE(list.EndLabelEdit(*archive, 0, std::string()));
    // The list has a single row, so row 5 is out of range and the edit is refused.
    EXPECT_FALSE(list.EndLabelEdit(*archive, 5, std::string("b")));
    EXPECT_EQ(file->GetName(), "a.wav");
    // The refused edits must not mark the document as modified; the count is still that of the one
    // rename.
    EXPECT_EQ(host.modified, 1);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "twin", "x"), nullptr);
    EXPECT_TRUE(list.EndLabelEdit(*archive, 0, std::string("twin")));
}

TEST_F(FileListTest, RenameFromUserTextConvertsToTheCodePage) {
    PakFile* file = AddStoredFile(*archive, nullptr, "a.txt", "x");
    FileList list;
    list.FillList(*archive, nullptr);
    NameCodec codec("windows-1252");
    // The two UTF-8 bytes C3 A9 become the single byte E9 of windows-1252, the form in which the
    // archive holds the name.
    EXPECT_TRUE(list.EndLabelEditUtf8(*archive, 0, std::string("caf\xC3\xA9.txt"), codec));
    EXPECT_EQ(file->GetName(), "caf\xE9.txt");
    // This letter, U+0101, has no place in windows-1252. The edit is refused as a whole and the
    // old name stays.
    EXPECT_FALSE(list.EndLabelEditUtf8(*archive, 0, std::string("\xC4\x81.txt"), codec));
    EXPECT_EQ(file->GetName(), "caf\xE9.txt");
}

TEST_F(FileListTest, DeleteRemovesTheSelectedFilesAfterAsking) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        ASSERT_NE(AddStoredFile(*archive, nullptr, name, "x"), nullptr);
    FileList list(&host);
    list.FillList(*archive, nullptr);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    list.SetSelected(4, true);
    list.SetFocusedRow(3);
    host.events.clear();

    // The fake prompter has no scripted answer and so answers this Yes/No question with Yes.
    EXPECT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Are you sure you want to delete the selected file(s)?");
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(archive->GetFileCount(), 2u);
    EXPECT_EQ(archive->FindFile("b"), nullptr);
    EXPECT_EQ(archive->FindFile("e"), nullptr);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    // Two of the three deleted rows, 1 and 2, lie above the focused row 3, so its number drops to
    // 1.
    EXPECT_EQ(list.GetFocusedRow(), 1u) << "the focus stays on d";
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(poster.posted, (std::vector<int>{Command::StatusRefresh}));
    // Ranges go from the bottom up, so the row numbers of those still to be removed stay right.
    // The neighbouring rows 1 and 2 are told as one range.
    EXPECT_EQ(host.events, (std::vector<std::string>{"remove 4..4", "removed", "remove 1..2", "removed"}));
}

TEST_F(FileListTest, DeleteAsksPerSettingAndStopsUnlessYes) {
    for (const DeleteConfirmationCase& c : GetDeleteConfirmationCases()) {
        // Each case has its own archive, list and fakes, so no deletion, prompt or setting carries
        // over to the next.
        PakArchive local;
        ASSERT_NE(AddStoredFile(local, nullptr, "f", "x"), nullptr);
        FakePrompter localPrompter;
        // Without a scripted answer the prompter says Yes, and without a setting below the store
        // has no entry, which tests the default.
        if (c.answer) localPrompter.answers.push_back(*c.answer);
        FakeSettingsStore localSettings;
        if (c.setting) localSettings.values[{"settings", "confirmfiledelete"}] = c.setting;
        FakeCommandPoster localPoster;
        FileList list;
        list.FillList(local, nullptr);
        list.SetSelected(0, true);

        EXPECT_EQ(list.DeleteSelectedFiles(local, localPrompter, localSettings, localPoster), c.deleted)
            << c.name;
        EXPECT_EQ(localPrompter.prompts.size(), c.asked ? 1u : 0u) << c.name;
        EXPECT_EQ(local.GetFileCount(), c.deleted ? 0u : 1u) << c.name;
        EXPECT_EQ(list.GetCount(), c.deleted ? 0u : 1u) << c.name;
        // The status refresh is posted only if files were really deleted.
        EXPECT_EQ(localPoster.posted.size(), c.deleted ? 1u : 0u) << c.name;
    }
}

TEST_F(FileListTest, DeleteWithNothingSelectedDoesNothing) {
    ASSERT_NE(AddStoredFile(*archive, nullptr, "f", "x"), nullptr);
    FileList list;
    list.FillList(*archive, nullptr);
    // Focus alone is no selection: the file under it must survive, and no question may be asked.
    list.SetFocusedRow(0);
    EXPECT_FALSE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(archive->GetFileCount(), 1u);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(FileListTest, DeletingScatteredSelectionsKeepsTheOthersInOrder) {
    settings.values[{"settings", "confirmfiledelete"}] = "0";
    std::vector<std::string> kept;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // Three digits with leading zeros make name order the same as number order, so a row
        // number equals its file's number.
        std::snprintf(name, sizeof name, "f%03d", i);
        ASSERT_NE(AddStoredFile(*archive, nullptr, name, "x"), nullptr);
        if (i % 2 == 0) kept.push_back(name);
    }
    FileList list(&host);
    list.FillList(*archive, nullptr);
    // Selecting the odd rows gives 150 separate ranges of one row, the worst case for removing
    // range by range.
    for (std::size_t row = 1; row < list.GetCount(); row += 2) list.SetSelected(row, true);
    list.SetFocusedRow(10);
    host.events.clear();

    EXPECT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    EXPECT_EQ(Names(list), kept);
    EXPECT_EQ(archive->GetFileCount(), 150u);
    // The rows 1, 3, 5, 7 and 9 above the focus are gone, so row 10 becomes row 5.
    EXPECT_EQ(list.GetFocusedRow(), 5u);
    // With this many ranges the list sends one reset instead of a pair of remove events for each
    // range.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset"}));
    for (std::size_t row = 0; row < list.GetCount(); ++row) EXPECT_FALSE(list.IsSelected(row));
}

TEST_F(FileListTest, DeletingTheFocusedRowLeavesNoFocus) {
    settings.values[{"settings", "confirmfiledelete"}] = "0";
    ASSERT_NE(AddStoredFile(*archive, nullptr, "a", "x"), nullptr);
    ASSERT_NE(AddStoredFile(*archive, nullptr, "b", "x"), nullptr);
    FileList list;
    list.FillList(*archive, nullptr);
    list.SetSelected(0, true);
    list.SetFocusedRow(0);
    EXPECT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    // The focus does not pass to a neighbour when its own row is deleted.
    EXPECT_EQ(list.GetFocusedRow(), FileList::kNoRow);
    EXPECT_EQ(list.FindRow(archive->FindFile("b")), 0u);
}

}  // namespace

// Adds five one-byte files at the root whose names overlap in different ways. The sixth,
// tank2.odf, is in another folder and would match several of the filters, so it shows up if a
// filter ever looks beyond the listed folder.
class FileListFilterTest : public FileListTest {
protected:
    void SetUp() override {
        // This override replaces the inherited SetUp, which therefore has to be called first.
        FileListTest::SetUp();
        for (const char* name : {"tank.odf", "Tank.tga", "scout.odf", "walker.wav", "notank"})
            ASSERT_NE(AddStoredFile(*archive, nullptr, name, "x"), nullptr);
        ASSERT_NE(AddStoredFile(*archive, archive->AddFolder("other"), "tank2.odf", "x"), nullptr);
    }
};

TEST_F(FileListFilterTest, NarrowsToMatchingNamesAndShowsAllAgainWhenCleared) {
    struct Case {
        const char* text;
        std::vector<std::string> shown;
    };
    // Text without wildcards matches anywhere in the name, so "tank" also finds "notank". With *
    // or ? the pattern has to fit the whole name, so "t*" does not. ASCII case is ignored in both
    // forms.
    const std::vector<Case> cases = {
        {"tank", {"notank", "tank.odf", "Tank.tga"}},
        {"TANK.", {"tank.odf", "Tank.tga"}},
        {"*.odf", {"scout.odf", "tank.odf"}},
        {"t*", {"tank.odf", "Tank.tga"}},
        {"?ank.*", {"tank.odf", "Tank.tga"}},
        {"odf", {"scout.odf", "tank.odf"}},
        {"zzz", {}},
        {"", {"notank", "scout.odf", "tank.odf", "Tank.tga", "walker.wav"}},
    };
    FileList list(&host);
    list.FillList(*archive, nullptr);
    // One list goes through the cases in turn, which shows that a filter looks at all files of the
    // folder and not just at those the last filter left.
    for (const Case& c : cases) {
        list.SetFilter(c.text);
        EXPECT_EQ(Names(list), c.shown) << c.text;
        EXPECT_EQ(list.IsFiltered(), *c.text != '\0') << c.text;
        // The folder count ignores the filter and stays at 5 even when no row is shown.
        EXPECT_EQ(list.GetFolderFileCount(), 5u) << c.text;
    }
}

TEST_F(FileListFilterTest, TypesSelectionAndSortFollowTheShownRows) {
    // Three bytes against one byte for the others, so a sort by size moves this file to the end.
    ASSERT_NE(AddStoredFile(*archive, nullptr, "big.odf", "xyz"), nullptr);
    FileList list(&host);
    list.FillList(*archive, nullptr);
    list.SetSelected(0, true);
    host.events.clear();
    list.SetFilter("*.odf");
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset"}));
    EXPECT_EQ(list.GetSelectedCount(), 0u) << "the filter clears the selection";
    // The rows are now big.odf, scout.odf and tank.odf. The type must come from the shown row, not
    // from row 1 of the unfiltered list.
    EXPECT_EQ(list.GetColumnText(1, FileColumnType), "Object Definition File");

    // Select All takes the rows shown only.
    list.SelectAllFiles();
    EXPECT_EQ(list.GetSelectedCount(), 3u);
    EXPECT_EQ(list.GetSelectedFiles().size(), 3u);

    // A sort while filtered orders the hidden rows too: clearing the filter keeps the order.
    list.SortByColumn(FileColumnSize);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"scout.odf", "tank.odf", "big.odf"}));
    EXPECT_EQ(list.GetSelectedCount(), 3u);
    list.SetFilter("");
    // big.odf comes after walker.wav, which was hidden during the sort, so the hidden rows were
    // sorted too.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"notank", "scout.odf", "tank.odf", "Tank.tga",
                                                     "walker.wav", "big.odf"}));
    EXPECT_EQ(list.GetColumnText(3, FileColumnType), "Targa Image");
    EXPECT_EQ(list.GetFileType(4).icon, FileIconSound);
}

TEST_F(FileListFilterTest, DeleteRemovesOnlyTheShownSelectedFiles) {
    FileList list(&host);
    list.FillList(*archive, nullptr);
    list.SetFilter("tank");
    list.SelectAllFiles();
    settings.values[{"settings", "confirmfiledelete"}] = "0";
    ASSERT_TRUE(list.DeleteSelectedFiles(*archive, prompter, settings, poster));
    // The filter stays on after the delete, and none of the files left matches it.
    EXPECT_EQ(Names(list), std::vector<std::string>{});
    EXPECT_EQ(archive->GetFileCount(), 3u) << "scout.odf, walker.wav and the other folder's file stay";
    EXPECT_NE(archive->FindFile("tank2.odf"), nullptr);
    list.SetFilter("");
    // The hidden files were never selected by Select All, so they come through the delete and show
    // again.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"scout.odf", "walker.wav"}));
}

TEST_F(FileListFilterTest, FilterStaysOnAcrossARefillAndTextTheCodePageCannotHoldShowsNothing) {
    ASSERT_NE(AddStoredFile(*archive, nullptr, "caf\xE9.txt", "x"), nullptr);
    const NameCodec codec;
    FileList list(&host);
    list.FillList(*archive, nullptr);
    // The text becomes the byte C9 in the code page while the name holds E9. These are the upper
    // and lower case of one letter, but outside ASCII they count as different.
    list.SetFilterUtf8("CAF\xC3\x89", codec);
    EXPECT_EQ(Names(list), std::vector<std::string>{}) << "only ASCII letters fold";
    list.SetFilterUtf8("caf\xC3\xA9", codec);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"caf\xE9.txt"}));
    // The other folder holds only tank2.odf, so an empty list here shows that the filter was
    // applied to the new rows.
    list.FillList(*archive, archive->FindFolder("other"));
    EXPECT_TRUE(list.IsFiltered());
    EXPECT_EQ(list.GetCount(), 0u);
    list.FillList(*archive, nullptr);
    EXPECT_EQ(list.GetCount(), 1u);
    // The first three bytes are the euro sign, which windows-1252 does have. One character that
    // cannot be converted is enough to make the whole filter match nothing.
    list.SetFilterUtf8("\xE2\x82\xAC\xE4\xB8\x80", codec);  // a CJK character windows-1252 lacks
    EXPECT_EQ(list.GetCount(), 0u);
    // Text that cannot be converted still counts as a filter; treating it as empty would show the
    // full folder.
    EXPECT_TRUE(list.IsFiltered());
}

TEST_F(FileListFilterTest, TheNextKeystrokeSeesNamesRenamedMeanwhile) {
    FileList list(&host);
    list.FillList(*archive, nullptr);
    list.SetFilter("tank");
    ASSERT_EQ(Names(list), (std::vector<std::string>{"notank", "tank.odf", "Tank.tga"}));
    // Row 1 counts the shown rows, so this renames tank.odf.
    ASSERT_TRUE(list.EndLabelEdit(*archive, 1, std::string("apc.odf")));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"notank", "apc.odf", "Tank.tga"}))
        << "kept until the filter changes";
    // The new text only extends the old one, but the names have to be read afresh: tank.odf is now
    // apc.odf and must not match by its former name.
    list.SetFilter("tank.");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Tank.tga"}));
    list.SetFilter("*.odf");
    // apc.odf stays where tank.odf was, after scout.odf, because neither a rename nor a filter
    // sorts the rows.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"scout.odf", "apc.odf"})) << "rows keep their places";
    list.SetFilter("");
    // Without a filter row 0 is notank again, and this rename happens while no filter is set.
    ASSERT_TRUE(list.EndLabelEdit(*archive, 0, std::string("zz")));
    list.SetFilter("z");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"zz"}));
}
