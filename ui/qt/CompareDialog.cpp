/*
 * Compares two archives on a worker thread and lists the differences, with the selected pair side
 * by side as text or pictures. Start creates a Run and its thread; a timer in the window's thread
 * reads the Run's counters and, once done is set, calls Finish, which joins the thread and fills
 * the list. Selecting a row then reads both entries from the archives the Run still holds. While
 * m_running is true those archives belong to the worker, and ShowSelected stays away from them.
 * Cancelling only sets a flag, which the worker looks at in its progress reports.
 */
#include "ui/qt/CompareDialog.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "ui/LineComparison.h"
#include "ui/PreviewContent.h"
#include "ui/PreviewJob.h"
#include "ui/TgaDecoder.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>
#include <thread>

// One comparison and the thread that makes it. The worker holds a plain pointer to its Run, so the
// destructor waits for it before the members go; whoever drops a Run sets cancel first to keep
// that wait short.
struct CompareDialog::Run {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> handled{0};
    std::atomic<std::size_t> total{0};
    // Written by the worker before done is set, read by the window's thread after.
    PakArchive mine;
    PakArchive other;
    ArchiveComparison result;
    std::string error;
    // Set only if the comparison really stopped. A cancel that comes after the last progress
    // report leaves a full result, which Finish shows as usual.
    bool cancelled = false;
    std::thread worker;
    // Finish may have joined already, and a second join would throw; destroying a thread that is
    // still joinable would end the program.
    ~Run() {
        if (worker.joinable()) worker.join();
    }
};

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

const char* KindText(ComparisonKind kind) {
    switch (kind) {
        case ComparisonKind::OnlyInA:
            return "Only in this archive";
        case ComparisonKind::OnlyInB:
            return "Only in the other archive";
        case ComparisonKind::Changed:
            return "Changed";
        case ComparisonKind::Renamed:
            return "Renamed";
    }
    return "";
}

// An entry's expanded bytes, when it is small enough to be shown; empty with error set otherwise.
std::vector<std::uint8_t> ReadShown(PakArchive& archive, const std::string& path, std::string& error) {
    const PakFile* file = archive.FindFileByPath(path.c_str());
    if (!file) {
        error = "The file cannot be found.";
        return {};
    }
    if (file->GetUnpackedSize() > kPreviewMostExpandedBytes ||
        file->GetStoredSize() > kPreviewMostStoredBytes) {
        error = "This file is too large to compare.";
        return {};
    }
    // An empty entry is no error: it comes back as no bytes with error left alone, and is compared
    // like any other.
    if (file->GetStoredSize() == 0) return {};
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer || !buffer->Uncompress()) {
        error = "The file's data cannot be read from the archive.";
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->GetData());
    return std::vector<std::uint8_t>(bytes, bytes + buffer->GetSize());
}

QImage ImageOf(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (EqualsNoCase(GetPreviewExtension(name), "tga")) {
        TgaImage tga;
        std::string error;
        if (!DecodeTga(bytes, tga, error)) return {};
        // This QImage only borrows the decoder's pixels, which go when tga does, so copy() takes
        // them over. A row is width * 4 bytes: 256 for a picture 64 wide.
        return QImage(tga.pixels.data(), tga.width, tga.height, tga.width * 4, QImage::Format_RGBA8888)
            .copy();
    }
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The preview's limit holds here too.
    reader.setAllocationLimit(int(kPreviewMostExpandedBytes >> 20));
    // The limit just set counts in megabytes, hence the shift: 67108864 bytes would become 64. It
    // must not reach 0, which would turn Qt's limit off.
    return reader.read();
}

}  // namespace

CompareDialog::CompareDialog(const NameCodec& codec, QWidget* parent)
    : QDialog(parent),
      m_codec(codec),
      m_status(new QLabel(this)),
      m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_list(new QTreeWidget(this)),
      m_sides(new QStackedWidget(this)),
      m_leftText(new QPlainTextEdit(this)),
      m_rightText(new QPlainTextEdit(this)),
      m_leftPicture(new QLabel(this)),
      m_rightPicture(new QLabel(this)),
      m_message(new QLabel(this)),
      m_poll(new QTimer(this)) {
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(QStringLiteral("Compare"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_status, 1);
    top->addWidget(m_progress);
    top->addWidget(m_cancel);
    layout->addLayout(top);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QStringLiteral("Difference"), QStringLiteral("This archive"), QStringLiteral("Other archive")});
    m_list->setRootIsDecorated(false);
    m_list->header()->resizeSection(0, 180);
    m_list->header()->resizeSection(1, 300);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_list);
    for (QPlainTextEdit* text : {m_leftText, m_rightText}) {
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    auto* texts = new QSplitter(Qt::Horizontal);
    texts->addWidget(m_leftText);
    texts->addWidget(m_rightText);
    auto* pictures = new QSplitter(Qt::Horizontal);
    for (QLabel* picture : {m_leftPicture, m_rightPicture}) {
        picture->setAlignment(Qt::AlignCenter);
        pictures->addWidget(picture);
    }
    m_message->setAlignment(Qt::AlignCenter);
    // ShowSelected picks pages by number, 1 for the texts and 2 for the pictures, so the order of
    // these calls is fixed.
    m_sides->addWidget(m_message);
    m_sides->addWidget(texts);
    m_sides->addWidget(pictures);
    split->addWidget(m_sides);
    layout->addWidget(split, 1);
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (!m_run) return;
        const std::size_t total = m_run->total.load();
        // The bar takes an int, so the maximum is capped at 2^30. Before the first report total is
        // 0, and a bar from 0 to 0 shows as busy.
        m_progress->setMaximum(int(std::min<std::size_t>(total, 1u << 30)));
        // The worker stores handled before total, so a tick in between can see 1 of 0; the smaller
        // of the two is shown.
        m_progress->setValue(int(std::min(m_run->handled.load(), total)));
        if (m_run->done.load()) Finish();
    });
    connect(m_cancel, &QPushButton::clicked, this, &CompareDialog::Cancel);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
}

CompareDialog::~CompareDialog() {
    if (m_run) m_run->cancel.store(true);
}

void CompareDialog::Start(const std::filesystem::path& mine, const std::filesystem::path& other) {
    if (m_run) m_run->cancel.store(true);
    // Letting go of an earlier Run joins its worker, so this line can block until that worker has
    // seen cancel.
    m_run = std::make_shared<Run>();
    m_running = true;
    m_list->clear();
    m_message->clear();
    m_sides->setCurrentWidget(m_message);
    m_status->setText(
        QStringLiteral("Comparing with %1...").arg(QString::fromStdString(other.filename().string())));
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->setEnabled(true);
    // The worker gets the plain pointer and not the shared one: as the last owner it would run
    // ~Run itself and join its own thread. The paths are captured by value, because the caller's
    // may be gone before the thread uses them.
    Run* run = m_run.get();
    run->worker = std::thread([run, mine, other] {
        try {
            if (!run->mine.Open(mine.c_str()))
                run->error = "This archive cannot be read: " + mine.string();
            else if (!run->other.Open(other.c_str()))
                run->error = "The other archive cannot be read: " + other.string();
            else
                run->result = CompareArchives(run->mine, mine.string(), run->other, other.string(),
                                              [run](std::size_t handled, std::size_t total) {
                                                  run->handled.store(handled);
                                                  run->total.store(total);
                                                  return !run->cancel.load();
                                              });
        } catch (const ComparisonCancelled&) {
            run->cancelled = true;
        } catch (const ComparisonTrouble& trouble) {
            run->error = trouble.what();
        } catch (const std::bad_alloc&) {
            run->error = "There is not enough memory to compare the archives.";
        }
        run->done.store(true);
    });
    m_poll->start();
}

void CompareDialog::Cancel() {
    if (m_run && m_running) m_run->cancel.store(true);
}

QString CompareDialog::GetStatus() const { return m_status->text(); }

// done stays set, so if the timer went on, the next tick would call this again and join a thread
// already joined. The join here hardly waits, as setting done is the worker's last step. A
// cancelled or failed run leaves the list empty, as Start cleared it.
void CompareDialog::Finish() {
    m_poll->stop();
    m_running = false;
    m_run->worker.join();
    m_progress->hide();
    m_cancel->setEnabled(false);
    if (m_run->cancelled) {
        m_status->setText(QStringLiteral("The comparison was cancelled."));
        return;
    }
    if (!m_run->error.empty()) {
        m_status->setText(Utf8(m_run->error));
        return;
    }
    const ArchiveComparison& result = m_run->result;
    for (const ComparisonLine& line : result.lines) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromLatin1(KindText(line.kind)));
        const QString path = Utf8(m_codec.ToUtf8(line.path));
        // An empty other means both archives use the same path: a Changed line for a.txt with no
        // other name shows a.txt in both columns.
        const QString other = line.other.empty() ? path : Utf8(m_codec.ToUtf8(line.other));
        item->setText(1, line.kind == ComparisonKind::OnlyInB ? QString() : path);
        item->setText(2, line.kind == ComparisonKind::OnlyInA ? QString() : other);
        item->setData(0, Qt::UserRole, int(line.kind));
        // The paths are kept as raw bytes beside the UTF-8 shown, because ReadShown looks entries
        // up by the archive's own spelling.
        item->setData(1, Qt::UserRole, QByteArray::fromStdString(line.path));
        item->setData(2, Qt::UserRole,
                      QByteArray::fromStdString(line.other.empty() ? line.path : line.other));
    }
    m_status->setText(
        QStringLiteral("%1 only in this archive, %2 only in the other, %3 changed, %4 renamed, %5 the same")
            .arg(result.onlyInA.size())
            .arg(result.onlyInB.size())
            .arg(result.changed.size())
            .arg(result.renamed.size())
            .arg(result.same));
}

void CompareDialog::ShowSelected() {
    // Cleared first, so the early returns below leave no marks of the previous pair.
    m_shownMarks.clear();
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !m_run || m_running) return;
    const auto kind = ComparisonKind(item->data(0, Qt::UserRole).toInt());
    if (kind != ComparisonKind::Changed && kind != ComparisonKind::Renamed) {
        m_message->setText(QStringLiteral("The file is in one archive only."));
        m_sides->setCurrentWidget(m_message);
        return;
    }
    const std::string pathA = item->data(1, Qt::UserRole).toByteArray().toStdString();
    const std::string pathB = item->data(2, Qt::UserRole).toByteArray().toStdString();
    try {
        std::string error;
        // ReadShown never clears error, so one test after both reads catches either failure; if
        // both fail, the second message is shown.
        const std::vector<std::uint8_t> a = ReadShown(m_run->mine, pathA, error);
        const std::vector<std::uint8_t> b = ReadShown(m_run->other, pathB, error);
        if (!error.empty()) {
            m_message->setText(Utf8(error));
            m_sides->setCurrentWidget(m_message);
            return;
        }
        const PreviewKind shown = ClassifyPreview(pathA, false, a);
        if (shown == PreviewKind::Image) {
            const QImage left = ImageOf(pathA, a);
            const QImage right = ImageOf(pathB, b);
            m_leftPicture->setPixmap(QPixmap::fromImage(left));
            m_rightPicture->setPixmap(QPixmap::fromImage(right));
            // A label shows either a pixmap or a text, so the text has to come after setPixmap.
            // Each side fails on its own.
            if (left.isNull()) m_leftPicture->setText(QStringLiteral("The image cannot be read."));
            if (right.isNull()) m_rightPicture->setText(QStringLiteral("The image cannot be read."));
            m_sides->setCurrentIndex(2);
            return;
        }
        if (shown != PreviewKind::Text || ClassifyPreview(pathB, false, b) != PreviewKind::Text) {
            m_message->setText(QStringLiteral("The files hold different bytes (%1 and %2 bytes).")
                                   .arg(a.size())
                                   .arg(b.size()));
            m_sides->setCurrentWidget(m_message);
            return;
        }
        const std::string textA = m_codec.ToUtf8(std::string(a.begin(), a.end()));
        const std::string textB = m_codec.ToUtf8(std::string(b.begin(), b.end()));
        const auto linesA = SplitLines(textA);
        const auto linesB = SplitLines(textB);
        const std::vector<SideBySideRow> rows = CompareLines(linesA, linesB);
        QString left;
        QString right;
        for (const SideBySideRow& row : rows) {
            if (row.left != SideBySideRow::kNoLine)
                left += QString::fromUtf8(linesA[row.left].data(), qsizetype(linesA[row.left].size()));
            if (row.right != SideBySideRow::kNoLine)
                right += QString::fromUtf8(linesB[row.right].data(), qsizetype(linesB[row.right].size()));
            left += '\n';
            right += '\n';
            m_shownMarks.push_back(int(row.mark));
        }
        // Both texts are set before the marks are made, since the marks' cursors point into the
        // new contents.
        m_leftText->setPlainText(left);
        m_rightText->setPlainText(right);
        const QColor changed(255, 236, 160);
        const QColor removed(255, 200, 200);
        const QColor added(200, 240, 200);
        for (QPlainTextEdit* text : {m_leftText, m_rightText}) {
            QList<QTextEdit::ExtraSelection> marks;
            for (std::size_t k = 0; k < rows.size(); ++k) {
                if (rows[k].mark == LineMark::Same) continue;
                QTextEdit::ExtraSelection mark;
                mark.cursor = QTextCursor(text->document()->findBlockByNumber(int(k)));
                // The cursor selects nothing, so without this property no colour would show; with
                // it the line is painted over its whole width, even where it is blank.
                mark.format.setProperty(QTextFormat::FullWidthSelection, true);
                // Both sides get the same colour, so a line found only on the left also tints the
                // blank line facing it.
                mark.format.setBackground(rows[k].mark == LineMark::Changed    ? changed
                                          : rows[k].mark == LineMark::OnlyLeft ? removed
                                                                               : added);
                marks.push_back(mark);
            }
            text->setExtraSelections(marks);
        }
        m_sides->setCurrentIndex(1);
    } catch (const std::bad_alloc&) {
        m_message->setText(QString::fromLatin1(kPreviewNoMemoryText));
        m_sides->setCurrentWidget(m_message);
    }
}
