// Opening files with the desktop's programs through GIO, against a registry of our own making.
#include "ui/qt/DesktopLauncher.h"
#include "TestSupport.h"

#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

// All tests share one private desktop registry, built in initTestCase and kept until
// cleanupTestCase. It knows a viewer script for text/plain and an entry for image/x-tga whose
// program does not exist. The script records the path it was given in a marker file, and this is
// how a test sees which file was really opened.
class DesktopLauncherTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_dir;
    // Left behind by the last launch, so tests that read it remove it first; otherwise an old path
    // could be mistaken for a new one.
    fs::path m_marker;

    // A program that writes the path it was given into m_marker.
    void WriteViewer(const std::string& id, const std::string& mimeTypes, const std::string& exec) {
        // The id serves as both file name and displayed name. GIO replaces %f with the path of the
        // one file to open, and each type in mimeTypes ends with a semicolon.
        WriteBytes(m_dir->path() / "data" / "applications" / id,
                   "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec +
                       " %f\nMimeType=" + mimeTypes + "\n");
    }

    // The started program runs on its own: its write must land before the next launch, or a late
    // one would overwrite what a later check reads.
    void WaitForViewer(const fs::path& file) {
        // Polls, because the launch returns before the script has written.
        QTRY_COMPARE(QString::fromStdString(ReadBytes(m_marker)), QString::fromStdString(file.string()));
        fs::remove(m_marker);
    }

private slots:
    // GIO reads the registry's places once, at its first use, so the registry is set up before that.
    void initTestCase() {
        m_dir = std::make_unique<TempDir>();
        m_marker = m_dir->path() / "opened.txt";
        const fs::path script = m_dir->path() / "viewer.sh";
        // printf '%s' adds no line end, so the marker equals the path exactly, and the quotes
        // round $1 keep a path with spaces in one piece.
        WriteBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + m_marker.string() + "'\n");
        // A newly written file is not executable; without this the viewer could not be started.
        fs::permissions(script, fs::perms::owner_all);
        WriteViewer("tolvane-test-viewer.desktop", "text/plain;", script.string());
        // Nothing creates this program, which makes it the entry that cannot be started.
        WriteViewer("tolvane-test-broken.desktop", "image/x-tga;",
                    (m_dir->path() / "no-such-program").string());
        fs::create_directories(m_dir->path() / "share");
        // XDG_DATA_DIRS is about to point at this directory only. The link keeps the system's MIME
        // database within reach; without it types could not be told from names and contents.
        fs::create_directory_symlink("/usr/share/mime", m_dir->path() / "share" / "mime");
        // The index that update-desktop-database keeps beside the desktop files.
        WriteBytes(
            m_dir->path() / "data" / "applications" / "mimeinfo.cache",
            "[MIME "
            "Cache]\ntext/plain=tolvane-test-viewer.desktop;\nimage/x-tga=tolvane-test-broken.desktop;\n");
        // The defaults the tests start with. Those remembered later go to a different
        // mimeapps.list, under XDG_CONFIG_HOME.
        WriteBytes(m_dir->path() / "data" / "applications" / "mimeapps.list",
                   "[Default Applications]\ntext/plain=tolvane-test-viewer.desktop\n"
                   "image/x-tga=tolvane-test-broken.desktop\n");
        // The final 1 overwrites values inherited from the session, so programs installed on the
        // machine stay out of the results.
        setenv("XDG_DATA_HOME", (m_dir->path() / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (m_dir->path() / "share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir->path() / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir->path() / "config-dirs").c_str(), 1);
        // Left empty so that no desktop-specific list of defaults is consulted.
        setenv("XDG_CURRENT_DESKTOP", "", 1);
    }
    void cleanupTestCase() { m_dir.reset(); }

    void opensWithTheProgramRegisteredForTheType() {
        // Removing a file that does not exist is no error, so this also works before the first
        // launch.
        fs::remove(m_marker);
        const fs::path file = m_dir->path() / "notes.txt";
        WriteBytes(file, "plain words\n");
        QCOMPARE(DesktopLauncher::OpenWithDefault(file), DesktopLauncher::LaunchResult::Launched);
        QTRY_COMPARE(QString::fromStdString(ReadBytes(m_marker)), QString::fromStdString(file.string()));
    }

    void reportsATypeWithoutAProgram() {
        const fs::path file = m_dir->path() / "blob.zzq";
        // The length is given because the data starts with a zero byte; without it the string
        // would end up empty.
        WriteBytes(file, std::string("\x00\x01\x02\x03\xff\xfe", 6));
        QCOMPARE(DesktopLauncher::OpenWithDefault(file), DesktopLauncher::LaunchResult::NoAssociation);
    }

    void reportsAProgramThatCannotBeStartedAsNoAssociation() {
        const fs::path file = m_dir->path() / "picture.tga";
        // The content says nothing, so the type comes from the .tga name and leads to the entry
        // whose program is absent.
        WriteBytes(file, std::string(64, '\0'));
        QCOMPARE(DesktopLauncher::OpenWithDefault(file), DesktopLauncher::LaunchResult::NoAssociation);
    }

    void aGivenTypeWinsOverTheGuessFromTheName() {
        fs::remove(m_marker);
        // The desktop takes .odf for an OpenDocument formula, for which nothing is registered.
        const fs::path file = m_dir->path() / "tank.odf";
        WriteBytes(file, "[GameObjectClass]\nclassLabel = \"tank\"\n");
        QCOMPARE(DesktopLauncher::OpenWithDefault(file), DesktopLauncher::LaunchResult::NoAssociation);
        // The same file as in the line above, now with a type: the argument alone turns
        // NoAssociation into Launched.
        QCOMPARE(DesktopLauncher::OpenWithDefault(file, "text/plain"),
                 DesktopLauncher::LaunchResult::Launched);
        QTRY_COMPARE(QString::fromStdString(ReadBytes(m_marker)), QString::fromStdString(file.string()));
        QCOMPARE(DesktopLauncher::EffectiveContentType(file, "text/plain"), std::string("text/plain"));
        const auto apps = DesktopLauncher::ListApplications(file, "text/plain");
        QVERIFY(!apps.empty());
        QCOMPARE(QString::fromStdString(apps.front().id), QStringLiteral("tolvane-test-viewer.desktop"));
        QVERIFY(apps.front().recommended);
    }

    void neverMakesAProgramTheDefaultForBroadTypes() {
        fs::remove(m_marker);
        // Where GIO writes the user's choices. The text/plain default set up in initTestCase is in
        // another file and cannot satisfy the search below.
        const fs::path defaults = m_dir->path() / "config" / "mimeapps.list";
        // The "=" after the type makes it match as a whole key, so "text/plain" is not found in a
        // longer type that merely starts the same way.
        const auto remembered = [&](const char* type) {
            return ReadBytes(defaults).find(std::string(type) + "=") != std::string::npos;
        };
        QVERIFY(!DesktopLauncher::MayRememberProgramFor("text/plain"));
        QVERIFY(!DesktopLauncher::MayRememberProgramFor("application/octet-stream"));
        QVERIFY(!DesktopLauncher::MayRememberProgramFor(""));
        QVERIFY(DesktopLauncher::MayRememberProgramFor("image/x-tga"));

        const fs::path level = m_dir->path() / "level.ter";
        WriteBytes(level, std::string("\x00\x01\x02\xff", 4));
        QCOMPARE(DesktopLauncher::EffectiveContentType(level), std::string("application/octet-stream"));
        // The third argument asks to remember the program. The call still opens the file and
        // returns true; only the remembering is refused.
        QVERIFY(DesktopLauncher::OpenWith("tolvane-test-viewer.desktop", level, true));
        QVERIFY(!remembered("application/octet-stream"));
        WaitForViewer(level);
        const fs::path notes = m_dir->path() / "remembered.odf";
        WriteBytes(notes, "text\n");
        // The refusal also covers a type passed in by the caller, not just one worked out from the
        // file.
        QVERIFY(DesktopLauncher::OpenWith("tolvane-test-viewer.desktop", notes, true, "text/plain"));
        QVERIFY(!remembered("text/plain"));
        WaitForViewer(notes);
        // A specific type is remembered when asked.
        const fs::path source = m_dir->path() / "tool.c";
        WriteBytes(source, "int main(void) { return 0; }\n");
        // Asked for instead of written out, because the MIME database decides what C source is
        // called.
        const std::string type = DesktopLauncher::EffectiveContentType(source);
        QVERIFY(DesktopLauncher::MayRememberProgramFor(type));
        QVERIFY(DesktopLauncher::OpenWith("tolvane-test-viewer.desktop", source, true));
        QVERIFY2(remembered(type.c_str()), type.c_str());
        WaitForViewer(source);
    }

    void listsTheRegisteredProgramFirstAndOpensWithTheChosenOne() {
        fs::remove(m_marker);
        const fs::path file = m_dir->path() / "other.txt";
        WriteBytes(file, "more words\n");
        const auto apps = DesktopLauncher::ListApplications(file);
        QVERIFY(!apps.empty());
        QCOMPARE(QString::fromStdString(apps.front().id), QStringLiteral("tolvane-test-viewer.desktop"));
        QVERIFY(apps.front().recommended);
        QVERIFY(DesktopLauncher::OpenWith(apps.front().id, file, true));
        QTRY_COMPARE(QString::fromStdString(ReadBytes(m_marker)), QString::fromStdString(file.string()));
        // An id that is not registered gives false, and nothing is started.
        QVERIFY(!DesktopLauncher::OpenWith("no-such-application.desktop", file, false));
    }
};

// Needs no widgets, only an application object whose event loop the retrying checks can run.
QTEST_GUILESS_MAIN(DesktopLauncherTest)
#include "DesktopLauncher_test.moc"
