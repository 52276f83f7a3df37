// Copies of entries edited in another program: own folders, once-per-change reports, taking back.
#include "ui/EditedCopies.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

class EditedCopiesTest : public UiTest {
protected:
    std::string EntryBytes(PakFile* file) {
        PakBufferHandle buffer(archive->GetFileData(file));
        // The text returned on failure differs from any content these tests store, so a read that
        // fails also fails the comparison. Uncompressed entries pass through the same call.
        if (!buffer || !buffer->Uncompress()) return "<no data>";
        return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
    }
    // As editors save: a new file renamed over the copy.
    void SaveOver(const fs::path& path, const std::string& bytes) {
        // Written beside the copy so that the rename stays within one directory and replaces the
        // copy in a single step. The folder briefly holds a second file, which must not be taken
        // for a copy.
        WriteBytes(path.parent_path() / ".new", bytes);
        fs::rename(path.parent_path() / ".new", path);
    }

    const NameCodec codec;
    EditedCopies copies;
};

TEST_F(EditedCopiesTest, EntriesOfOneNameGetFoldersOfTheirOwnAndAReEditKeepsTheCopy) {
    PakFile* first = AddStoredFile(*archive, archive->AddFolder("a"), "tank.odf", "first", 9);
    PakFile* second = AddStoredFile(*archive, archive->AddFolder("b"), "tank.odf", "second");
    ASSERT_TRUE(first && second);
    const auto one = copies.Start(*archive, first, temp.path(), codec);
    const auto two = copies.Start(*archive, second, temp.path(), codec);
    ASSERT_TRUE(one && two);
    // Both entries are called tank.odf, so in one shared folder the second copy would overwrite
    // the first.
    EXPECT_NE(one->parent_path(), two->parent_path());
    EXPECT_EQ(one->parent_path().parent_path(), temp.path());
    EXPECT_EQ(one->filename(), "tank.odf");
    EXPECT_EQ(ReadBytes(*one), "first") << "the copy holds the expanded bytes";
    EXPECT_EQ(ReadBytes(*two), "second");

    WriteBytes(*one, "edited, not yet taken back");
    // A second start for the same entry gives the known path and does not write the entry's bytes
    // again, which would lose edits not yet taken back. The list stays at two copies.
    EXPECT_EQ(copies.Start(*archive, first, temp.path(), codec), one);
    EXPECT_EQ(ReadBytes(*one), "edited, not yet taken back");
    EXPECT_EQ(copies.GetCopies().size(), 2u);
}

TEST_F(EditedCopiesTest, EachNewContentIsReportedOnceAndOnlyForItsFolder) {
    PakFile* file = AddStoredFile(*archive, nullptr, "tank.odf", "v1");
    PakFile* other = AddStoredFile(*archive, nullptr, "scout.odf", "s1");
    const fs::path copy = *copies.Start(*archive, file, temp.path(), codec);
    const fs::path otherCopy = *copies.Start(*archive, other, temp.path(), codec);
    const fs::path folder = copy.parent_path();

    EXPECT_TRUE(copies.TakeChanged(*archive, folder).empty()) << "nothing changed yet";
    SaveOver(copy, "v2");
    // Changed as well, but the next call asks about the other folder, so this change has to wait.
    WriteBytes(otherCopy, "s2");
    auto changed = copies.TakeChanged(*archive, folder);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].file, file);
    EXPECT_EQ(EditedCopies::GetQuestion(changed[0]),
              "tank.odf was changed by another program. Update it in the archive?");
    // Reporting a change also remembers its content, so several signals for one save lead to one
    // question.
    EXPECT_TRUE(copies.TakeChanged(*archive, folder).empty()) << "a second signal for the same bytes";
    // The same bytes saved again are no change; other bytes are.
    SaveOver(copy, "v2");
    EXPECT_TRUE(copies.TakeChanged(*archive, folder).empty());
    fs::remove(copy);
    EXPECT_TRUE(copies.TakeChanged(*archive, folder).empty()) << "a copy missing for a moment";
    SaveOver(copy, "v3");
    // The copy is compared with the content last reported, "v2". Its absence in between neither
    // counted as a change nor hid this one.
    EXPECT_EQ(copies.TakeChanged(*archive, folder).size(), 1u);
    // The change to "s2" made earlier is still reported: the calls for the other folder did not
    // use it up.
    EXPECT_EQ(copies.TakeChanged(*archive, otherCopy.parent_path()).size(), 1u);

    archive->RemoveFile(file);
    SaveOver(copy, "v4");
    EXPECT_TRUE(copies.TakeChanged(*archive, folder).empty()) << "the entry left the archive";
    // The copy whose entry was removed is dropped from the list, which leaves the one for
    // scout.odf.
    EXPECT_EQ(copies.GetCopies().size(), 1u);
    copies.Clear();
    EXPECT_TRUE(copies.TakeChanged(*archive, otherCopy.parent_path()).empty());
}

TEST_F(EditedCopiesTest, TakingBackStoresTheCopyCompressedAsTheEntryWas) {
    const std::string text(2000, 'a');
    PakFile* packed = AddStoredFile(*archive, nullptr, "packed.txt", text, 9);
    PakFile* raw = AddStoredFile(*archive, nullptr, "raw.txt", text);
    ASSERT_TRUE(packed && raw && packed->IsCompressed() && !raw->IsCompressed());
    for (PakFile* file : {packed, raw}) {
        const fs::path copy = *copies.Start(*archive, file, temp.path(), codec);
        // 3000 bytes of another letter replace 2000, so both size and content prove that the new
        // data arrived.
        SaveOver(copy, std::string(3000, 'b'));
        const auto changed = copies.TakeChanged(*archive, copy.parent_path());
        ASSERT_EQ(changed.size(), 1u);
        ASSERT_TRUE(EditedCopies::TakeBack(*archive, changed[0]));
        EXPECT_EQ(EntryBytes(file), std::string(3000, 'b'));
        EXPECT_EQ(file->GetUnpackedSize(), 3000u);
        // True for packed and false for raw: taking back follows the entry's own state, whatever
        // the copy on disk looks like.
        EXPECT_EQ(file->IsCompressed(), file == packed);
    }
    // A copy that is gone, or an entry that is, leave the archive alone.
    EditedCopy gone = copies.GetCopies().front();
    // The copies stand in the order they were started, so the front one belongs to packed and the
    // back one to raw.
    fs::remove(gone.path);
    EXPECT_FALSE(EditedCopies::TakeBack(*archive, gone));
    EXPECT_EQ(EntryBytes(packed), std::string(3000, 'b'));
    archive->RemoveFile(raw);
    // The file of this copy still exists, so the refusal comes from the missing entry alone.
    EXPECT_FALSE(EditedCopies::TakeBack(*archive, copies.GetCopies().back()));
}

TEST_F(EditedCopiesTest, DamagedEntriesGetNoCopy) {
    PakFile* file = archive->AddFile("broken.txt", nullptr);
    PakBufferHandle buffer(archive->CreateBuffer());
    ASSERT_TRUE(buffer->Allocate(4, true));
    // The entry claims that 4 bytes marked as compressed expand to 400, which they cannot, so
    // reading it back must fail.
    buffer->SetUnpackedSize(400);
    ASSERT_TRUE(archive->SetFileData(file, buffer.get()));
    EXPECT_EQ(copies.Start(*archive, file, temp.path(), codec), std::nullopt);
    // A failed start must leave no record behind, or later checks would look for a copy that was
    // never made.
    EXPECT_TRUE(copies.GetCopies().empty());
    EXPECT_EQ(copies.Start(*archive, nullptr, temp.path(), codec), std::nullopt);
}

}  // namespace
