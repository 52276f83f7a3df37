// The program's pictures: every toolbar button, tree node and file type has a drawing of its own.
#include "ui/qt/Icons.h"
#include "ui/CommandIds.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <vector>

namespace {

QImage Render(const QIcon& icon, int size) { return icon.pixmap(QSize(size, size)).toImage(); }

// A real drawing: the right size, partly opaque, partly transparent (not a filled square).
bool IsDrawing(const QImage& image, int size) {
    if (image.size() != QSize(size, size)) return false;
    int opaque = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha > 200) ++opaque;
            if (alpha == 0) ++clear;
        }
    }
    return opaque >= size && clear >= size;
}

// Every picture differs from every other at the given size, so no two lookups share a file.
bool AllDistinct(const std::vector<QIcon>& icons, int size) {
    for (std::size_t i = 0; i < icons.size(); ++i) {
        for (std::size_t j = i + 1; j < icons.size(); ++j) {
            if (Render(icons[i], size) == Render(icons[j], size)) return false;
        }
    }
    return true;
}

}  // namespace

class IconsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Our own drawings, not whatever theme the machine running the tests has.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
    }

    void EveryToolbarButtonHasItsOwnPicture() {
        const int buttons[] = {
            Command::FileNew,        Command::FileOpen,       Command::FileSave,     Command::InsertFolder,
            Command::RenameFolder,   Command::Move,           Command::DeleteFolder, Command::RenameFile,
            Command::DeleteFiles,    Command::Import,         Command::Export,       Command::Settings,
            Command::ViewLargeIcons, Command::ViewSmallIcons, Command::ViewList,     Command::ViewDetails,
            Command::AppAbout,       Command::Undo,           Command::Redo};
        std::vector<QIcon> icons;
        for (int id : buttons) {
            const QIcon icon = Icons::GetToolbarIcon(id);
            QVERIFY2(!icon.isNull(), qPrintable(QString::number(id)));
            for (int size : {16, 24, 32})
                QVERIFY2(IsDrawing(Render(icon, size), size), qPrintable(QString::number(id)));
            icons.push_back(icon);
        }
        QVERIFY(AllDistinct(icons, 16));
        // Commands without a button have no picture.
        QVERIFY(Icons::GetToolbarIcon(Command::StatusRefresh).isNull());
        QVERIFY(Icons::GetToolbarIcon(0).isNull());
    }

    void FolderNodesAndFileTypesAtBothListSizes() {
        std::vector<QIcon> nodes;
        for (int image = 0; image < 3; ++image) nodes.push_back(Icons::GetFolderNodeIcon(image));
        std::vector<QIcon> types;
        for (int icon = 0; icon < 7; ++icon) types.push_back(Icons::GetFileTypeIcon(icon));
        for (int size : {16, 32}) {
            for (const QIcon& icon : nodes) QVERIFY(IsDrawing(Render(icon, size), size));
            for (const QIcon& icon : types) QVERIFY(IsDrawing(Render(icon, size), size));
            QVERIFY(AllDistinct(nodes, size));
            QVERIFY(AllDistinct(types, size));
        }
        // Values outside the tables fall back to the closed folder and to "every other type".
        QCOMPARE(Render(Icons::GetFolderNodeIcon(7), 16), Render(nodes[1], 16));
        QCOMPARE(Render(Icons::GetFileTypeIcon(-1), 32), Render(types[6], 32));
        QCOMPARE(Render(Icons::GetFileTypeIcon(7), 16), Render(types[6], 16));
    }

    void ProgramIconIsSharpWhenLarge() {
        const QIcon icon = Icons::GetProgramIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 48, 256}) QVERIFY(IsDrawing(Render(icon, size), size));
    }
};

QTEST_MAIN(IconsTest)
#include "Icons_test.moc"
