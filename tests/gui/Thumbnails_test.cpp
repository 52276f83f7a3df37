// End to end: the large-icon style shows image entries as thumbnails in the real main window,
// made for the items in view only, with the type icon until one is ready.
#include "WindowSession.h"
#include "ui/FileTypes.h"
#include "ui/ThumbnailCache.h"
#include "ui/ViewStyle.h"
#include "ui/qt/Icons.h"
#include "ui/qt/ThumbnailLoader.h"

#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// Drives the real main window over small archives built in memory and checks which icon each row
// of the large-icon list shows. The helpers make flat or banded images as file bytes, WriteArchive
// packs them, and Session starts the program and reads icons back through the view's model.
// Thumbnails arrive some time after a style or folder change, so a test changes the view, waits
// with Settle and only then compares colours or cache counts. Each test has its own Session, so no
// window, cache or directory is shared between them.
std::string PngBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A true-colour TGA of one colour, stored bottom row first.
std::string SolidTga(int width, int height, QColor colour) {
    std::string tga(18, '\0');
    tga[2] = 2;
    // Sizes are stored low byte first: a width of 300 becomes 44 and then 1.
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    // Pixels go in as blue, green, red. The result is 18 + 3 * width * height bytes, so 8 by 8
    // gives 210.
    for (int i = 0; i < width * height; ++i) {
        tga += char(colour.blue());
        tga += char(colour.green());
        tga += char(colour.red());
    }
    return tga;
}

// A TGA of the colour in shaded bands, for the picture of the large icons.
std::string BandedTga(int width, int height, QColor colour, int seed) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    // y counts from the top of the picture, so running it downwards writes the bottom row first,
    // as the zero in header byte 17 tells a reader.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            // The remainder is 0, 1 or 2, giving a shade of -22, 0 or 22. With seed 0, x = 12 and
            // y = 9 the sum is 2 + 1 + 1 = 4, remainder 1, shade 0. Another seed shifts and tilts
            // the bands, so pictures of one colour still differ.
            const int shade = (((x + seed) / 6 + (y * (seed + 1)) / 9 + (x * y) / 61) % 3) * 22 - 22;
            // Without the clamp, a channel near 0 or 255 would wrap round when narrowed to char.
            tga += char(std::clamp(colour.blue() + shade, 0, 255));
            tga += char(std::clamp(colour.green() + shade, 0, 255));
            tga += char(std::clamp(colour.red() + shade, 0, 255));
        }
    return tga;
}

class Session : public WindowSession {
public:
    ~Session() {
        // Runs before the base class members go, so the program shuts down while its prompter,
        // opener and directory still exist. After Stop the pointer is null and nothing is left to
        // do.
        if (app) app->ExitInstance();
    }
    ThumbnailLoader* Thumbnails() const { return List()->GetThumbnails(); }
    // Gives -1 for a name not listed. The row comes from the details view's model but is used on
    // the icons view's, so both must keep the same order.
    int RowOf(const QString& name) const { return int(ListColumn().indexOf(name)); }
    QIcon IconOf(int row) const {
        return List()->GetIconsView()->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    }
    // The colour in the middle of the row's picture as the large icons draw it.
    QColor MiddleOf(int row) const {
        // The point is fixed and does not follow kThumbnailSide; another side would need another
        // point.
        return IconOf(row).pixmap(kThumbnailSide, kThumbnailSide).toImage().pixelColor(16, 16);
    }
    // Keeps the event loop running while it waits, and gives false if the loader is still busy
    // after 10 seconds. An idle loader ends the wait at once.
    bool Settle() const {
        return QTest::qWaitFor([this] { return !Thumbnails()->IsBusy(); }, 10000);
    }
    void SelectFolder(const char* path) const {
        Tree()->SelectPath(path);
        QCoreApplication::processEvents();
    }
};

}  // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT

private slots:
    void largeIconsShowPicturesOfImagesAndTypeIconsOtherwise() {
        Session s;
        const fs::path archive = s.dir / "textures.pak";
        WriteArchive(archive, {},
                     {{"", "red.tga", SolidTga(64, 48, QColor(220, 20, 20)), true},
                      {"", "green.png", PngBytes(16, 16, QColor(20, 200, 20))},
                      {"", "blue.tga", SolidTga(8, 8, QColor(10, 10, 230))},
                      // Damaged: the header claims more pixels than follow.
                      {"", "short.tga", SolidTga(64, 64, Qt::white).substr(0, 200)},
                      {"", "noise.bmp", std::string(300, '\x5a')},
                      {"", "broken.tga", "not zlib", false, 4000},
                      {"", "readme.txt", "text", true}});
        QVERIFY(s.Start({archive.string()}));
        s.List()->SetViewStyle(ViewStyleDetails);
        // Copies of one QIcon share a cache key, so comparing keys tells whether a row still shows
        // this very icon.
        const QIcon picture = Icons::GetFileTypeIcon(FileIconPicture);
        QVERIFY(!picture.isNull());
        s.List()->SetViewStyle(ViewStyleLargeIcons);
        QVERIFY(s.Settle());

        struct Case {
            const char* name;
            QColor middle;  // invalid: the type icon stays
        };
        const Case cases[] = {
            {"red.tga", QColor(220, 20, 20)},  {"green.png", QColor(20, 200, 20)},
            {"blue.tga", QColor(10, 10, 230)}, {"short.tga", QColor()},
            {"noise.bmp", QColor()},           {"broken.tga", QColor()},
        };
        for (const Case& c : cases) {
            const int row = s.RowOf(c.name);
            QVERIFY2(row >= 0, c.name);
            if (c.middle.isValid()) {
                // An exact match can be asked for because the sources are of one colour and stored
                // without loss, so scaling leaves the middle unchanged.
                QCOMPARE(s.MiddleOf(row), c.middle);
                QVERIFY2(s.IconOf(row).cacheKey() != picture.cacheKey(), c.name);
            } else {
                QVERIFY2(s.IconOf(row).cacheKey() == picture.cacheKey(), c.name);
            }
        }
        // Three pictures made, each within the square.
        QCOMPARE(s.Thumbnails()->GetCache().GetCount(), std::size_t(3));
        // Four bytes a pixel for three full squares; the limit is on their sum.
        QVERIFY(s.Thumbnails()->GetCache().GetBytes() <=
                std::size_t(3 * kThumbnailSide * kThumbnailSide * 4));

        // The other styles keep the type icons, and the pictures return with the large icons.
        const int red = s.RowOf("red.tga");
        for (int style : {ViewStyleDetails, ViewStyleSmallIcons, ViewStyleList}) {
            s.List()->SetViewStyle(style);
            QCOMPARE(s.IconOf(red).cacheKey(), picture.cacheKey());
        }
        s.List()->SetViewStyle(ViewStyleLargeIcons);
        // There is no Settle before this, so the picture must still be held from the first time.
        QCOMPARE(s.MiddleOf(red), QColor(220, 20, 20));

        // New data for an entry is a new picture, never the old one.
        PakArchive& open = s.Doc()->archive;
        PakFile* blue = open.FindFileByPath("blue.tga");
        QVERIFY(blue);
        const std::string yellow = SolidTga(8, 8, QColor(240, 230, 10));
        PakBufferHandle buffer(open.CreateBuffer());
        QVERIFY(buffer->Allocate(std::uint32_t(yellow.size()), false));
        std::memcpy(buffer->GetData(), yellow.data(), yellow.size());
        // The data is stored uncompressed, so the unpacked size equals the allocated 210 bytes.
        buffer->SetUnpackedSize(std::uint32_t(yellow.size()));
        QVERIFY(open.SetFileData(blue, buffer.get()));
        // The entry was changed directly in the archive, so the view has to be told by hand.
        s.List()->OnUpdate(nullptr, UpdateHint(s.Doc()->currentFolder));
        QVERIFY(s.Settle());
        QCOMPARE(s.MiddleOf(s.RowOf("blue.tga")), QColor(240, 230, 10));
    }

    void onlyTheItemsInViewAreMade() {
        Session s;
        const fs::path archive = s.dir / "many.pak";
        std::vector<Entry> entries;
        std::vector<std::string> names;
        // Starting at 10000 keeps every number at five digits, so t10000.tga to t12999.tga sort
        // alike as text and as numbers.
        for (int i = 0; i < 3000; ++i) names.push_back("t" + std::to_string(10000 + i) + ".tga");
        const std::string tga = SolidTga(4, 4, QColor(200, 100, 0));
        // Entry keeps only a pointer to the name, so names must be complete by now; a later
        // push_back could move the strings and leave the pointers dangling.
        for (const std::string& name : names) entries.push_back({"many", name.c_str(), tga});
        WriteArchive(archive, {"many"}, entries);
        QVERIFY(s.Start({archive.string()}));
        s.Frame()->resize(800, 600);
        s.List()->SetViewStyle(ViewStyleLargeIcons);
        s.SelectFolder("many");
        QVERIFY(s.Settle());
        QListView* view = s.List()->GetIconsView();
        // Counted before the test itself reads any icon, so its own lookups cannot add to the
        // number.
        const std::size_t first = s.Thumbnails()->GetCache().GetCount();
        QVERIFY2(first > 0 && first < 500, qPrintable(QString::number(first)));
        QCOMPARE(s.MiddleOf(0), QColor(200, 100, 0));
        const int last = view->model()->rowCount() - 1;
        QVERIFY(s.IconOf(last).cacheKey() == Icons::GetFileTypeIcon(FileIconPicture).cacheKey());

        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QVERIFY(s.Settle());
        QCOMPARE(s.MiddleOf(last), QColor(200, 100, 0));
        // Those of the first screen are still kept; nothing between was made.
        QCOMPARE(s.MiddleOf(0), QColor(200, 100, 0));
        // Allows two screens and a margin of 50: if the first screen made 60, fewer than 170 may
        // exist out of 3000.
        QVERIFY(s.Thumbnails()->GetCache().GetCount() < 2 * first + 50);
    }

    // Saves a picture of textures in the large-icon style when TOLVANE_THUMBNAILS_SCREENSHOT
    // names a file.
    void screenshot() {
        Session s;
        const fs::path archive = s.dir / "textures.pak";
        std::vector<Entry> entries;
        std::vector<std::string> names;
        const QColor colours[] = {QColor(70, 105, 55), QColor(160, 120, 70),  QColor(60, 90, 160),
                                  QColor(180, 60, 50), QColor(200, 200, 190), QColor(90, 60, 40)};
        const char* const kinds[] = {"camo", "desert", "water", "rust", "snow", "mud"};
        std::vector<std::string> data;
        for (int i = 0; i < 18; ++i) {
            // Six kinds in three rounds: i = 8 gives water_2.tga, which the next line makes 64
            // wide because 8 % 3 is 2.
            names.push_back(std::string(kinds[i % 6]) + "_" + std::to_string(i / 6 + 1) + ".tga");
            data.push_back(BandedTga(i % 3 == 2 ? 64 : 48, 48, colours[i % 6], i));
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            entries.push_back({"textures", names[i].c_str(), data[i], true});
        entries.push_back({"textures", "readme.txt", "textures", true});
        WriteArchive(archive, {"textures"}, entries);
        QVERIFY(s.Start({archive.string()}));
        // All 18 textures must be in view at this size, since pictures are made only for visible
        // items and the count below expects every one.
        s.Frame()->resize(900, 520);
        s.List()->SetViewStyle(ViewStyleLargeIcons);
        s.SelectFolder("textures");
        QVERIFY(s.Settle());
        // The text file adds nothing to the count, as it keeps its type icon.
        QCOMPARE(s.Thumbnails()->GetCache().GetCount(), names.size());
        QCoreApplication::processEvents();
        const QImage picture = s.Frame()->grab().toImage();
        QVERIFY(!picture.isNull());
        // The grab is checked on every run; only the saving depends on the variable.
        if (const char* target = std::getenv("TOLVANE_THUMBNAILS_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
    }
};

// Supplies main, which creates the QApplication and runs each private slot as a test. The moc file
// included next needs the class above it, because Q_OBJECT is used in a source file.
QTEST_MAIN(ThumbnailsTest)
#include "Thumbnails_test.moc"
