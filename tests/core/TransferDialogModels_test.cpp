// The export and import dialogs' logic: settings, defaults, offered choices and the source block.
#include "transfer/ExportDialogModel.h"
#include "transfer/ImportDialogModel.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Drives the two transfer dialog models without a window: a test builds a model, presets members,
// calls OnInitDialog, changes members as a user would and then reads the state or confirms with
// OnOK. Members set before OnInitDialog act as the caller's presets, so the order of these calls
// matters. The export tests share a FakeSettingsStore between models, and its write log and value
// map show what was kept. The import tests need no store and hand a FakePrompter to OnOK. The two
// tests in between check the free functions for compression levels and for the source block.
TEST(ExportDialogModelTest, FirstUseShowsDefaultsAndWritesNothingUntilOk) {
    FakeSettingsStore settings;
    ExportDialogModel dialog(settings);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_strTargetPath, "");
    EXPECT_FALSE(dialog.m_bUseFolderNames);
    EXPECT_FALSE(dialog.m_bOverwrite);
    EXPECT_EQ(dialog.m_strFileType, "bmp");
    EXPECT_FALSE(dialog.IsTypeListEnabled());
    dialog.OnBrowseChosen("/home/u/out");
    EXPECT_EQ(dialog.m_strTargetPath, "/home/u/out");
    EXPECT_TRUE(settings.writes.empty());  // Cancel is simply never calling OnOK
}

TEST(ExportDialogModelTest, OkWritesTheFourKeysAndTheNextOpeningShowsThem) {
    FakeSettingsStore settings;
    {
        // This model is destroyed before the second one opens, so the values can reach the second
        // only through the settings store.
        ExportDialogModel dialog(settings);
        dialog.OnInitDialog();
        dialog.m_strTargetPath = "/data/x";
        dialog.m_bUseFolderNames = true;
        dialog.m_bOverwrite = false;
        dialog.m_bOnlyType = true;
        dialog.m_strFileType = "dds";
        dialog.OnOK();
    }
    // Comparing the whole log fixes the order and the text of the writes as well as the keys.
    // Flags go out as 1 or 0, and m_bOnlyType leaves no entry although it is true here.
    EXPECT_EQ(settings.writes, (std::vector<std::string>{
                                   "Settings.Export/TargetPath=/data/x", "Settings.Export/UseFolderNames=1",
                                   "Settings.Export/OverwriteExisting=0", "Settings.Export/FileType=dds"}));
    ExportDialogModel again(settings);
    again.OnInitDialog();
    EXPECT_EQ(again.m_strTargetPath, "/data/x");
    EXPECT_TRUE(again.m_bUseFolderNames);
    EXPECT_FALSE(again.m_bOverwrite);
    EXPECT_EQ(again.m_strFileType, "dds");
    EXPECT_FALSE(again.m_bOnlyType);  // never stored
}

TEST(ExportDialogModelTest, NonZeroFlagsReadAsOnAndSectionCaseDoesNotMatter) {
    FakeSettingsStore settings;
    // The map is filled directly under lower-case names while the later read asks for
    // Settings.Export, so the lookup has to ignore case.
    settings.values[{"settings.export", "usefoldernames"}] = "7";
    settings.values[{"settings.export", "overwriteexisting"}] = "-1";
    ExportDialogModel dialog(settings);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.m_bUseFolderNames);
    EXPECT_TRUE(dialog.m_bOverwrite);
    // Confirming normalises the flag: 7 was read as true and goes back as 1, so the original
    // number is lost.
    dialog.OnOK();
    EXPECT_EQ(settings.GetProfileString("Settings.Export", "UseFolderNames", ""), "1");
}

TEST(ExportDialogModelTest, NoScopeBelowThePresetIsOffered) {
    const struct {
        int preset;
        std::vector<bool> offered;
    } cases[] = {
        {0, {true, true, true, true}},
        {1, {false, true, true, true}},
        {2, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        FakeSettingsStore settings;
        ExportDialogModel dialog(settings);
        // The preset has to be in place before OnInitDialog, which fixes the offered range from
        // it. Preset 1 turns scope 0 off and leaves 1 to 3 on.
        dialog.m_nScope = c.preset;
        dialog.OnInitDialog();
        dialog.m_nScope = 3;  // the user's later choice does not change what is offered
        for (int scope = 0; scope < 4; ++scope) {
            EXPECT_EQ(dialog.IsScopeEnabled(scope), c.offered[static_cast<std::size_t>(scope)])
                << "preset " << c.preset << " scope " << scope;
        }
    }
}

TEST(ExportDialogModelTest, ResultCarriesTheMembers) {
    FakeSettingsStore settings;
    ExportDialogModel dialog(settings);
    dialog.m_nScope = 1;
    dialog.OnInitDialog();
    dialog.m_bOnlyType = true;
    EXPECT_TRUE(dialog.IsTypeListEnabled());
    dialog.m_strFileType = "txt";
    dialog.m_strTargetPath = "/t";
    // The result is taken without OnOK, so it comes from the members and not from the stored
    // settings.
    const ExportDialogResult result = dialog.GetResult();
    EXPECT_EQ(result.scope, 1);
    EXPECT_TRUE(result.onlyType);
    EXPECT_EQ(result.fileType, "txt");
    EXPECT_EQ(result.targetPath, "/t");
}

TEST(CompressionChoiceTest, EveryIndexGivesItsLevel) {
    // Choice indices are not levels: index 3 means level 5 and index 6 means level 9. Index 4
    // gives -1, zlib's value for its default compression, and the indices 7 and -1 give the same,
    // so a caller cannot tell them from the default choice.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 3},  {3, 5},  {4, -1},
                                         {5, 7}, {6, 9}, {7, -1}, {-1, -1}};
    for (const auto& [index, level] : cases) EXPECT_EQ(GetCompressionLevelForChoice(index), level) << index;
    EXPECT_STREQ(kCompressionChoiceTexts[kDefaultCompressionChoice], "Default compression (Level 6)");
}

TEST(SourceBlockTest, BlockOfTwoPathsIsSeventeenBytesAndParsesBack) {
    // The paths take 8 and 6 bytes, each followed by a zero byte, which makes 9 + 7 = 16; one more
    // zero byte closes the list, giving 17.
    const std::string block = BuildSourceBlock({"C:\\a.txt", "D:\\dir"});
    // The s suffix keeps the embedded zero bytes; a plain literal would be cut at the first one.
    EXPECT_EQ(block, "C:\\a.txt\0D:\\dir\0\0"s);
    EXPECT_EQ(block.size(), 17u);
    EXPECT_EQ(ParseSourceBlock(block), (std::vector<std::string>{"C:\\a.txt", "D:\\dir"}));
    EXPECT_TRUE(ParseSourceBlock("\0"s).empty());
    EXPECT_EQ(ParseSourceBlock("a\0\0b\0\0"s), std::vector<std::string>{"a"});  // ends at the empty text
}

TEST(ImportDialogModelTest, OpeningOnRootOffersOnlyRootAndDefaultCompression) {
    ImportDialogModel dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_nTarget, 0);
    EXPECT_FALSE(dialog.IsSelectedFolderChoiceEnabled());
    EXPECT_TRUE(dialog.IsCompressionChoiceEnabled());
    // The default is a list index, not a level: entry 4 is what the next line sees as -1.
    EXPECT_EQ(dialog.m_nCompression, 4);
    EXPECT_EQ(dialog.GetCompressionLevel(), -1);
    EXPECT_FALSE(dialog.IsOkEnabled());
    EXPECT_FALSE(dialog.IsRemoveEnabled());
}

TEST(ImportDialogModelTest, ArchiveWithoutCompressionFixesTheChoiceAtStoring) {
    ImportDialogModel dialog;
    dialog.m_nTarget = 1;
    dialog.m_bCompressionAllowed = false;
    dialog.m_droppedPaths = std::vector<std::string>{"/x"};
    // OnInitDialog reads the members set above and replaces the usual default choice 4 with 0,
    // which is also level 0.
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.IsSelectedFolderChoiceEnabled());
    EXPECT_FALSE(dialog.IsCompressionChoiceEnabled());
    EXPECT_EQ(dialog.m_nCompression, 0);
    EXPECT_EQ(dialog.GetCompressionLevel(), 0);
}

TEST(ImportDialogModelTest, DropListsEveryPathSortedWithoutDuplicateCheck) {
    ImportDialogModel dialog;
    dialog.m_droppedPaths = std::vector<std::string>{"/m/zeta", "/m/Beta", "/m/alpha", "/m/beta"};
    dialog.OnInitDialog();
    // The order ignores case: by byte value /m/Beta would come before /m/alpha. Beta and beta,
    // equal in that comparison, appear here in the order they were dropped.
    EXPECT_EQ(dialog.GetSources(), (std::vector<std::string>{"/m/alpha", "/m/Beta", "/m/beta", "/m/zeta"}));
    EXPECT_TRUE(dialog.IsOkEnabled());
    dialog.OnInitDialog();  // the drop was finished the first time
    EXPECT_EQ(dialog.GetSources().size(), 4u);
    dialog.AddChosenFolder("/m/alpha");  // folders are not checked for duplicates either
    EXPECT_EQ(dialog.GetSources().size(), 5u);
}

TEST(ImportDialogModelTest, ChosenFilesSkipPathsThatAListedEntryBeginsWith) {
    ImportDialogModel dialog;
    dialog.OnInitDialog();
    // Entries added earlier in the same call already count. /data/A.TXT matches /data/a.txt when
    // case is ignored, and /data/a is the beginning of it, so both are skipped; /data/b matches
    // nothing and is added.
    dialog.AddChosenFiles({"/data/a.txt", "/data/A.TXT", "/data/a", "/data/b"});
    EXPECT_EQ(dialog.GetSources(), (std::vector<std::string>{"/data/a.txt", "/data/b"}));
    dialog.AddChosenFiles({"/data/a.txt.bak"});  // longer than the listed text: added
    EXPECT_EQ(dialog.GetSources().size(), 3u);
}

TEST(ImportDialogModelTest, RemoveDeletesTheSelectedEntriesAndUpdatesTheButtons) {
    ImportDialogModel dialog;
    dialog.OnInitDialog();
    dialog.AddChosenFiles({"/a", "/b", "/c", "/d"});
    dialog.SetSelected(0, true);
    dialog.SetSelected(2, true);
    EXPECT_TRUE(dialog.IsRemoveEnabled());
    // Indices 0 and 2 are /a and /c. Deleting forwards without allowing for the shift would take
    // /d in place of /c.
    dialog.RemoveSelected();
    EXPECT_EQ(dialog.GetSources(), (std::vector<std::string>{"/b", "/d"}));
    EXPECT_FALSE(dialog.IsRemoveEnabled());
    // Index 0 is now /b, so the selection must go with the removed entry and not stay at the
    // position.
    EXPECT_FALSE(dialog.IsSelected(0));
    dialog.SetSelected(0, true);
    dialog.SetSelected(1, true);
    dialog.RemoveSelected();
    EXPECT_FALSE(dialog.IsOkEnabled());
    EXPECT_FALSE(dialog.IsRemoveEnabled());
}

TEST(ImportDialogModelTest, OkBuildsTheBlockInListOrderAndTheRequest) {
    FakePrompter prompter;
    ImportDialogModel empty;
    empty.OnInitDialog();
    EXPECT_FALSE(empty.OnOK(prompter));  // as Cancel

    ImportDialogModel dialog;
    dialog.m_nTarget = 1;
    dialog.OnInitDialog();
    dialog.AddChosenFolder("/src/maps");
    dialog.AddChosenFiles({"/src/a.txt"});
    // This is the choice index; the request below carries its level, 9.
    dialog.m_nCompression = 6;
    dialog.m_bReplace = true;
    dialog.m_bIncludeSubfolders = true;
    // Asserted because the block and the request read below depend on a successful OnOK.
    ASSERT_TRUE(dialog.OnOK(prompter));
    EXPECT_EQ(dialog.GetSourceBlock(), "/src/a.txt\0/src/maps\0\0"s);
    const ImportRequest request = dialog.MakeImportRequest();
    EXPECT_EQ(request.sources, (std::vector<std::string>{"/src/a.txt", "/src/maps"}));
    EXPECT_EQ(request.level, 9);
    EXPECT_FALSE(request.intoRoot);
    EXPECT_TRUE(request.replaceExisting);
    EXPECT_TRUE(request.includeSubfolders);
    // The prompter also served the refused OK on the empty list, so neither path asks the user
    // anything.
    EXPECT_TRUE(prompter.prompts.empty());
}

}  // namespace
