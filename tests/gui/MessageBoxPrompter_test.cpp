// The message boxes: caption, text, icon and buttons as asked, and each button's answer.
#include "ui/qt/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Runs real modal message boxes through MessageBoxPrompter::Ask and checks both their look and the
// answer that comes back. Ask blocks until its box closes, so each test first queues a zero-delay
// timer with ClickWhenShown and then calls Ask. The timer fires inside the box's own event loop,
// copies the box's properties into a Seen on the test's stack and closes the box. Ask then returns
// and the test compares the copy with what it expected.
class MessageBoxPrompterTest : public QObject {
    Q_OBJECT

private:
    // Clicks `button` of the box that Ask opens and records what the box looked like.
    struct Seen {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };
    // Must be called before Ask, as nothing after Ask runs while the box is open. The lambda keeps
    // the raw `seen` pointer, so the Seen has to outlive the Ask call.
    static void ClickWhenShown(QMessageBox::StandardButton button, Seen* seen) {
        QTimer::singleShot(0, [button, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // QVERIFY returns from the lambda alone; the calling test function carries on, with
            // the failure recorded.
            QVERIFY(box);
            seen->caption = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = box->standardButtons();
            // Escape is a flag value, not a button the box holds, so button() could not find it.
            // The table uses it to mean closing by reject(), with no button clicked.
            if (button == QMessageBox::Escape) {
                box->reject();
            } else {
                box->button(button)->click();
            }
        });
    }

private slots:
    // Qt Test pairs this with the slot of the same name without `_data` and runs that slot once
    // per row.
    void answersWithTheClickedButton_data() {
        // Enums travel as int, which needs no metatype registration; the test casts them back.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("expectedButtons");
        QTest::addColumn<int>("expectedIcon");
        const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        const int yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        auto row = [](const char* name, PromptButtons b, PromptIcon i, int click, PromptAnswer a, int eb,
                      QMessageBox::Icon ei) {
            // Values must be streamed in the order of the addColumn calls above.
            QTest::newRow(name) << int(b) << int(i) << click << int(a) << eb << int(ei);
        };
        row("ok", PromptButtons::Ok, PromptIcon::Exclamation, QMessageBox::Ok, PromptAnswer::Ok,
            QMessageBox::Ok, QMessageBox::Warning);
        row("ok, escape", PromptButtons::Ok, PromptIcon::None, QMessageBox::Escape, PromptAnswer::Ok,
            QMessageBox::Ok, QMessageBox::NoIcon);
        row("ok of ok/cancel", PromptButtons::OkCancel, PromptIcon::Information, QMessageBox::Ok,
            PromptAnswer::Ok, okCancel, QMessageBox::Information);
        row("cancel of ok/cancel", PromptButtons::OkCancel, PromptIcon::Information, QMessageBox::Cancel,
            PromptAnswer::Cancel, okCancel, QMessageBox::Information);
        row("escape of ok/cancel", PromptButtons::OkCancel, PromptIcon::Information, QMessageBox::Escape,
            PromptAnswer::Cancel, okCancel, QMessageBox::Information);
        row("yes of yes/no", PromptButtons::YesNo, PromptIcon::Question, QMessageBox::Yes, PromptAnswer::Yes,
            yesNo, QMessageBox::Question);
        row("no of yes/no", PromptButtons::YesNo, PromptIcon::Question, QMessageBox::No, PromptAnswer::No,
            yesNo, QMessageBox::Question);
        // With no Cancel button to fall back on, closing this box must count as No; the OkCancel
        // row expects Cancel and the lone Ok box expects Ok.
        row("escape of yes/no", PromptButtons::YesNo, PromptIcon::Question, QMessageBox::Escape,
            PromptAnswer::No, yesNo, QMessageBox::Question);
        row("no of yes/no/cancel", PromptButtons::YesNoCancel, PromptIcon::Exclamation, QMessageBox::No,
            PromptAnswer::No, yesNoCancel, QMessageBox::Warning);
        row("cancel of yes/no/cancel", PromptButtons::YesNoCancel, PromptIcon::Exclamation,
            QMessageBox::Cancel, PromptAnswer::Cancel, yesNoCancel, QMessageBox::Warning);
        row("stop icon", PromptButtons::Ok, PromptIcon::Stop, QMessageBox::Ok, PromptAnswer::Ok,
            QMessageBox::Ok, QMessageBox::Critical);
    }
    void answersWithTheClickedButton() {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(int, click);
        QFETCH(int, answer);
        QFETCH(int, expectedButtons);
        QFETCH(int, expectedIcon);
        MessageBoxPrompter prompter;
        Seen seen;
        ClickWhenShown(static_cast<QMessageBox::StandardButton>(click), &seen);
        const PromptAnswer got = prompter.Ask("Save changes to a.pak?", static_cast<PromptButtons>(buttons),
                                              static_cast<PromptIcon>(icon));
        QCOMPARE(int(got), answer);
        QCOMPARE(seen.caption, QStringLiteral("Tolvane"));
        QCOMPARE(seen.text, QStringLiteral("Save changes to a.pak?"));
        QCOMPARE(int(seen.buttons), expectedButtons);
        QCOMPARE(int(seen.icon), expectedIcon);
    }

    void keepsLineBreaksOfTheText() {
        MessageBoxPrompter prompter;
        Seen seen;
        // No is clicked just to end the box; the answer is not compared here.
        ClickWhenShown(QMessageBox::No, &seen);
        prompter.Ask("first\nsecond", PromptButtons::YesNo, PromptIcon::Question);
        QCOMPARE(seen.text, QStringLiteral("first\nsecond"));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include has to follow the
// class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(MessageBoxPrompterTest)
#include "MessageBoxPrompter_test.moc"
