// The first window at a scale factor of 2 on an offscreen screen of 1600 by 1000 device pixels,
// where 800 by 600 would be taller than the screen.
#include "TestSupport.h"
#include "app/qt/CTolvaneApp.h"
#include "core/Fakes.h"
#include "ui/qt/CMainFrame.h"

#include <QApplication>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include <memory>

// Each data row starts the real application once with its own settings file and requires the outer
// window frame to lie inside the screen's available area. The display itself is set up in main,
// because the scale factor and the screen size are fixed for the whole process.
class HighScaleTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstWindowFitsTheAvailableArea_data() {
        QTest::addColumn<QString>("layout");
        // An empty layout adds nothing after ShowTip=0, so this row has no stored window position
        // at all and tests the built-in first size.
        QTest::newRow("first run") << QString();
        // Kept at scale factor 1, where the screen was 1600 by 1000: the title bar stays on it.
        QTest::newRow("kept at another scale")
            << QString("[Settings.Window]\nLeft=0\nTop=0\nWidth=1600\nHeight=1000\n");
        // With Top=-40 the title bar would start above the screen, although a window of 500 by 300
        // would fit.
        QTest::newRow("kept above the screen")
            << QString("[Settings.Window]\nLeft=100\nTop=-40\nWidth=500\nHeight=300\n");
    }
    void theFirstWindowFitsTheAvailableArea() {
        QFETCH(QString, layout);
        // These two checks guard the setup: 1600 by 1000 device pixels at a factor of 2 are 800 by
        // 500 logical ones. If the platform ignored the configuration, the window could fit for
        // the wrong reason.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(800, 500));
        TempDir dir;
        WriteBytes(dir / "tolvane.cfg", "[Settings]\nShowTip=0\n" + layout.toStdString());
        std::filesystem::create_directories(dir / "tmp");
        FakePrompter prompter;
        FakeFileOpener opener;
        CTolvaneApp::Options options;
        options.settingsFile = dir / "tolvane.cfg";
        options.tipFile = dir / "Tolvane.tip";
        options.scratchParent = dir / "tmp";
        options.prompter = &prompter;
        options.opener = &opener;
        auto app = std::make_unique<CTolvaneApp>(options);
        QVERIFY(app->InitInstance({}));
        CMainFrame* frame = app->GetMainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        const QRect area = frame->screen()->availableGeometry();
        // frameGeometry counts the title bar and borders, which geometry would leave out; the
        // screen configuration switches frame margins on so that they take up room here.
        QVERIFY2(area.contains(frame->frameGeometry()), qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                                                       .arg(frame->frameGeometry().width())
                                                                       .arg(frame->frameGeometry().height())
                                                                       .arg(area.width())
                                                                       .arg(area.height())));
        // The status bar is on the screen.
        const QRect status(frame->statusBar()->mapToGlobal(QPoint(0, 0)), frame->statusBar()->size());
        QVERIFY(area.contains(status));
        app->ExitInstance();
    }
};

int main(int argc, char** argv) {
    TempDir config;
    WriteBytes(config / "screen.json",
               R"({"windowFrameMargins": true, "screens": [{"name": "wide", "x": 0, "y": 0, )"
               R"("width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1}]})");
    // Both variables must be set before the QApplication is constructed, since Qt picks the
    // platform plugin and the scale factor at that point.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + (config / "screen.json").c_str());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    HighScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HighScale_test.moc"
