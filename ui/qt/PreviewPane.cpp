/*
 * Shows the selected archive entry as a picture, text, hex dump, sound or message, one page of a
 * stack at a time. ShowFile reads the entry on the window's thread, a pool worker decodes it into
 * a shared Prepared, and a queued call brings that to ShowPrepared, which picks the page. The
 * counter m_current ties these together: ShowFile raises it, and a result with an older number is
 * dropped. Play and Stop work on m_soundData, which the player reads in place, so playback must
 * end before those bytes change.
 */
#include "ui/qt/PreviewPane.h"

#include "archive/PakArchive.h"
#include "ui/FileColumns.h"
#include "ui/PreviewJob.h"
#include "ui/TextEntryEdit.h"
#include "ui/qt/TextEntryEditor.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>

#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <new>

#include <cmath>

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

constexpr double kZoomStep = 1.25;
// Counted from the fitted size, the 19th wheel notch reaches this limit: 1.25^18 is about 55.5 and
// 1.25^19 about 69.4.
constexpr double kMostZoom = 64.0;
constexpr double kLeastZoom = 1.0 / 64.0;

}  // namespace

PreviewImageView::PreviewImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewImage"));
    setMinimumSize(32, 32);
}

// The zoom is relative to the fitted size, so 1.0 shows each new picture fitted, whatever the last
// one was zoomed to.
void PreviewImageView::SetImage(const QImage& image) {
    m_image = image;
    m_zoom = 1.0;
    update();
}

void PreviewImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    // Fitted: as large as the widget allows without growing past the image's own size.
    QSizeF size = m_image.size();
    // An 800 x 300 image in a 400 x 300 widget gives min(1, 0.5, 1) = 0.5, so it is drawn 400 x
    // 150 with its top at 75. The null check above also keeps zero sizes out of the divisions.
    const double fit = std::min({1.0, width() / size.width(), height() / size.height()});
    size *= fit * m_zoom;
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    // Smoothed only when shrunk; an enlarged picture keeps its hard pixel edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, fit * m_zoom < 1.0);
    painter.drawImage(target, m_image);
}

void PreviewImageView::wheelEvent(QWheelEvent* event) {
    if (m_image.isNull()) return;
    // Qt reports 120 units for a usual wheel notch. One notch up multiplies the zoom by 1.25, one
    // down by 0.8, and finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    m_zoom = std::clamp(m_zoom * std::pow(kZoomStep, steps), kLeastZoom, kMostZoom);
    update();
    event->accept();
}

// What the worker hands back: the core's result plus the decoded picture.
struct PreviewPane::Prepared {
    PreviewResult result;
    QImage image;
    int depth = 0;
    QString name;
    // Kept apart from the source, which the worker moves into BuildPreview.
    std::uint32_t size = 0;
};

PreviewPane::PreviewPane(const NameCodec& codec, QWidget* parent)
    : QWidget(parent),
      m_codec(codec),
      m_hasAudioOutput([] { return !QMediaDevices::audioOutputs().isEmpty(); }),
      m_pool(new QThreadPool(this)),
      m_current(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    setObjectName(QStringLiteral("PreviewPane"));
    // With two threads a new selection can be prepared while one outdated preview is still being
    // built.
    m_pool->setMaxThreadCount(2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("previewHeading"));
    // Names come from the archive; as plain text, one that looks like markup is shown literally.
    m_heading->setTextFormat(Qt::PlainText);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    // A long name is shortened to the pane's width instead of widening the pane and squeezing
    // the list; the tooltip holds it whole.
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_heading->setMinimumWidth(1);
    // The filter sees the label's resizes, after which the name must be shortened anew.
    m_heading->installEventFilter(this);
    m_details = new QLabel(this);
    m_details->setObjectName(QStringLiteral("previewDetails"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    layout->addWidget(m_heading);
    layout->addWidget(m_details);

    m_stack = new QStackedWidget(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("previewMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_image = new PreviewImageView(this);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_sound = new QWidget(this);
    auto* soundLayout = new QVBoxLayout(m_sound);
    m_soundText = new QLabel(m_sound);
    m_soundText->setObjectName(QStringLiteral("previewSoundText"));
    m_soundText->setWordWrap(true);
    m_soundText->setTextFormat(Qt::PlainText);
    auto* buttons = new QHBoxLayout;
    m_play = new QPushButton(QStringLiteral("&Play"), m_sound);
    m_play->setObjectName(QStringLiteral("previewPlay"));
    m_stop = new QPushButton(QStringLiteral("St&op"), m_sound);
    m_stop->setObjectName(QStringLiteral("previewStop"));
    buttons->addWidget(m_play);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    soundLayout->addWidget(m_soundText);
    soundLayout->addLayout(buttons);
    soundLayout->addStretch();
    connect(m_play, &QPushButton::clicked, this, &PreviewPane::Play);
    connect(m_stop, &QPushButton::clicked, this, &PreviewPane::Stop);
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* page : {static_cast<QWidget*>(m_message), static_cast<QWidget*>(m_image),
                          static_cast<QWidget*>(m_text), m_sound})
        m_stack->addWidget(page);
    layout->addWidget(m_stack, 1);
    // Has to come last, as it fills the widgets made above.
    ShowFile(nullptr, nullptr);
}

PreviewPane::~PreviewPane() {
    // Workers own everything they touch; they are only waited for, so none outlives the pool.
    m_current->fetch_add(1);
    // Raising the counter makes jobs still waiting in the queue skip their build, so this waits
    // only for builds already running.
    m_pool->waitForDone();
}

// Showing the same file again rebuilds its preview, unless the editor holds unapplied changes.
void PreviewPane::ShowFile(PakArchive* archive, const PakFile* file) {
    if (m_editor && m_editor->GetFile()) {
        // The entry being edited shown again (the list refilled) keeps what was typed.
        if (file == m_editor->GetFile() && m_editor->HasUnappliedChanges()) return;
        m_editor->Leave();
    }
    // fetch_add returns the old value: with the counter at 4, this selection becomes 5 and results
    // for 4 or less are outdated.
    const std::uint64_t generation = m_current->fetch_add(1) + 1;
    m_file = file;
    // The player reads m_soundData through a buffer, so it is stopped before the bytes are
    // cleared. While they are empty, Play does nothing.
    Stop();
    m_soundData.clear();
    m_shownArchive = archive;
    m_shownFile = archive ? file : nullptr;
    if (!archive || !file) {
        m_busy = false;
        SetHeading(QString());
        m_details->clear();
        ShowMessage(QStringLiteral("Select a file to preview it."));
        // Overrides the Shown::Message just set by ShowMessage, so that a placeholder is told
        // apart from an error message.
        m_shown = Shown::Nothing;
        return;
    }
    m_busy = true;
    // The archive is read here, on the window's thread, and never by the worker.
    auto source = std::make_shared<PreviewSource>(ReadPreviewSource(*archive, file));
    auto prepared = std::make_shared<Prepared>();
    prepared->name = Utf8(m_codec.ToUtf8(source->name));
    prepared->size = source->unpackedSize;
    SetHeading(prepared->name);
    m_details->setText(Utf8(FormatKiloBytes(source->unpackedSize)));
    ShowMessage(QStringLiteral("Preparing the preview..."));
    m_shown = Shown::Nothing;

    // The worker only carries this pointer along; it is tested on the window's thread, where the
    // pane is destroyed. The codec is copied for the same reason: the job uses nothing of the
    // pane.
    QPointer<PreviewPane> pane(this);
    auto current = m_current;
    const NameCodec codec = m_codec;
    m_pool->start([pane, current, generation, source, prepared, codec] {
        // An outdated job skips the costly part and still posts its empty result, which
        // ShowPrepared drops by its number.
        if (current->load() == generation) try {
                prepared->result = BuildPreview(std::move(*source), codec);
                PreviewResult& result = prepared->result;
                if (result.kind == PreviewKind::Image && result.error.empty()) {
                    if (result.isTga) {
                        const TgaImage& tga = result.tga;
                        // QImage only refers to the given pixels. copy() gives it its own, because
                        // the view keeps the picture after Prepared has been freed.
                        prepared->image = QImage(tga.pixels.data(), tga.width, tga.height, tga.width * 4,
                                                 QImage::Format_RGBA8888)
                                              .copy();
                        // The depth stored in the file, not the 32 bits of the expanded RGBA
                        // pixels.
                        prepared->depth = tga.bitsPerPixel;
                    } else {
                        QByteArray bytes(reinterpret_cast<const char*>(result.data.data()),
                                         qsizetype(result.data.size()));
                        QBuffer buffer(&bytes);
                        buffer.open(QIODevice::ReadOnly);
                        QImageReader reader(&buffer);
                        // The bytes decide the format. The limit set next is in megabytes, hence
                        // the shift by 20: 67108864 bytes would become 64. It is static in Qt, so
                        // it applies to every QImageReader of the process, and 0 would switch it
                        // off.
                        reader.setDecideFormatFromContent(true);
                        // The pane's limit holds for what the toolkit decodes too.
                        reader.setAllocationLimit(int(kPreviewMostExpandedBytes >> 20));
                        prepared->image = reader.read();
                        if (prepared->image.isNull())
                            result.error = "The image cannot be read: " + reader.errorString().toStdString();
                        prepared->depth = prepared->image.depth();
                    }
                }
                // Sounds are played from the bytes, and text that may be edited is edited from them.
                const bool mayEdit =
                    result.kind == PreviewKind::Text && result.data.size() <= kMostEditedTextBytes;
                // clear() alone keeps the capacity; shrink_to_fit asks for the memory back before
                // the result waits in the event queue.
                if (result.kind != PreviewKind::Sound && !mayEdit) {
                    result.data.clear();
                    result.data.shrink_to_fit();
                }
            } catch (const std::bad_alloc&) {
                // An uncaught exception here would end the program: the pane says it instead.
                prepared->result = PreviewResult{};
                // Starting from an empty result drops whatever was half built, and the error text
                // makes ShowPrepared take its message branch.
                prepared->result.error = kPreviewNoMemoryText;
                prepared->image = QImage();
            }
        // Posted to qApp rather than to the pane, which may be gone by the time the call runs.
        QMetaObject::invokeMethod(
            qApp,
            [pane, generation, prepared] {
                if (pane) pane->ShowPrepared(generation, prepared);
            },
            Qt::QueuedConnection);
    });
}

// Stores the request and serves it at once if text is already shown; otherwise ShowPrepared serves
// it when the text arrives. A request for a file other than the current one stays pending until
// that file is shown.
void PreviewPane::RevealLine(const PakFile* file, std::uint64_t line) {
    m_revealFile = file;
    m_revealLine = line;
    if (!m_busy && m_shown == Shown::Text) ApplyRevealLine();
}

// Call once, before previews are to be editable: the stack becomes the editor's parent, and
// IsEditing recognises the editor by its page being in front.
void PreviewPane::SetTextEditor(TextEntryEditor* editor) {
    m_editor = editor;
    m_stack->addWidget(editor);
}

bool PreviewPane::IsEditing() const { return m_editor && m_stack->currentWidget() == m_editor; }

void PreviewPane::ApplyRevealLine() {
    if (!m_revealFile || m_revealFile != m_file) return;
    const std::uint64_t line = m_revealLine;
    // Used up even if the line turns out not to exist, so a later preview of the file does not
    // jump.
    m_revealFile = nullptr;
    QPlainTextEdit* text = IsEditing() ? m_editor->GetTextEdit() : m_text;
    const QTextBlock block = line > 0 && line <= std::uint64_t(text->document()->blockCount())
                                 ? text->document()->findBlockByNumber(int(line - 1))
                                 : QTextBlock();
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // The anchor stays at the start of the block, so the whole line ends up selected.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    text->centerCursor();
}

std::uint64_t PreviewPane::GetCursorLine() const {
    const QPlainTextEdit* text = IsEditing() ? m_editor->GetTextEdit() : m_text;
    return std::uint64_t(text->textCursor().blockNumber()) + 1;
}

void PreviewPane::ShowPrepared(std::uint64_t generation, const std::shared_ptr<Prepared>& prepared) {
    // Returns before m_busy is touched, since the newer selection is still being prepared.
    if (generation != m_current->load()) return;  // the selection has moved on
    m_busy = false;
    const PreviewResult& result = prepared->result;
    QString details = Utf8(FormatKiloBytes(prepared->size));
    if (!result.note.empty()) details += QStringLiteral("\n") + Utf8(result.note);
    if (!result.error.empty()) {
        m_details->setText(details);
        ShowMessage(Utf8(result.error));
        // A failure is announced too; only an outdated result returns without the signal.
        emit previewShown();
        return;
    }
    switch (result.kind) {
        case PreviewKind::Image:
            // Put before the size and note, for example "640 x 480 pixels, 24 bits per pixel, "
            // and then the size.
            details = QStringLiteral("%1 x %2 pixels, %3 bits per pixel, ")
                          .arg(prepared->image.width())
                          .arg(prepared->image.height())
                          .arg(prepared->depth) +
                      details;
            m_image->SetImage(prepared->image);
            m_stack->setCurrentWidget(m_image);
            m_shown = Shown::Image;
            break;
        case PreviewKind::Text:
            // The tests run from left to right, so Open is tried only for a complete, editable
            // text. If it refuses, the text is shown read-only.
            if (m_editor && m_file && !result.partial &&
                IsEditableTextEntry(m_file->GetExtension(), result.data, prepared->size) &&
                m_editor->Open(m_file, result.data)) {
                m_stack->setCurrentWidget(m_editor);
            } else {
                m_text->setPlainText(Utf8(result.text));
                m_stack->setCurrentWidget(m_text);
            }
            m_shown = Shown::Text;
            ApplyRevealLine();
            break;
        case PreviewKind::Binary:
            m_text->setPlainText(Utf8(result.text));
            m_stack->setCurrentWidget(m_text);
            m_shown = Shown::Hex;
            break;
        case PreviewKind::Sound: {
            // A deep copy, because the player needs the bytes after Prepared has been freed.
            m_soundData =
                QByteArray(reinterpret_cast<const char*>(result.data.data()), qsizetype(result.data.size()));
            const bool canPlay = m_hasAudioOutput && m_hasAudioOutput();
            m_soundText->setText(canPlay ? QStringLiteral("WAVE sound.")
                                         : QStringLiteral("WAVE sound. No audio output is available here, so "
                                                          "it cannot be played."));
            m_play->setEnabled(canPlay);
            m_stop->setEnabled(false);
            m_stack->setCurrentWidget(m_sound);
            m_shown = Shown::Sound;
            break;
        }
    }
    m_details->setText(details);
    emit previewShown();
}

void PreviewPane::ShowMessage(const QString& text) {
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
    m_shown = Shown::Message;
}

void PreviewPane::Play() {
    // Asked again here, as the audio device may have gone since the sound was shown.
    if (m_soundData.isEmpty() || !(m_hasAudioOutput && m_hasAudioOutput())) return;
    // Must precede the deletion of the buffer below, from which the player may still be reading.
    Stop();
    // Made on the first playback, so a pane that plays nothing creates no player.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) {
                    m_stop->setEnabled(state == QMediaPlayer::PlayingState);
                });
        connect(m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& text) {
                    m_soundText->setText(QStringLiteral("WAVE sound. It cannot be played: %1").arg(text));
                });
    }
    delete m_soundBuffer;
    // The buffer points at m_soundData instead of copying it.
    m_soundBuffer = new QBuffer(&m_soundData, this);
    m_soundBuffer->open(QIODevice::ReadOnly);
    // The URL is not opened; it only hints at the media type.
    m_player->setSourceDevice(m_soundBuffer, QUrl(QStringLiteral("preview.wav")));
    m_player->play();
}

// Works before the first Play as well, when there is no player yet.
void PreviewPane::Stop() {
    if (m_player) m_player->stop();
    if (m_stop) m_stop->setEnabled(false);
}

QString PreviewPane::GetHeading() const { return m_headingText; }

QString PreviewPane::GetShownHeading() const { return m_heading->text(); }

// Renews the heading alone; the preview, its number and any typed text stay as they are.
void PreviewPane::RefreshName() {
    if (!m_shownArchive || !m_shownFile) return;
    // Null once the record is gone; the list's next selection shows something else then.
    if (const char* name = m_shownArchive->GetFileName(m_shownFile)) SetHeading(Utf8(m_codec.ToUtf8(name)));
}

// The full name is kept in m_headingText, because the label holds only the shortened one and could
// not grow back from it.
void PreviewPane::SetHeading(const QString& text) {
    m_headingText = text;
    m_heading->setToolTip(text);
    ElideHeading();
}

// Shortening in the middle keeps the start of the name and its extension visible. The label's
// Ignored width policy keeps the new text from changing the width it was cut to.
void PreviewPane::ElideHeading() {
    m_heading->setText(
        m_heading->fontMetrics().elidedText(m_headingText, Qt::ElideMiddle, m_heading->width()));
}

// The event is only observed; the base class result lets the label handle its resize as usual.
bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_heading && event->type() == QEvent::Resize) ElideHeading();
    return QWidget::eventFilter(watched, event);
}
QString PreviewPane::GetDetails() const { return m_details->text(); }
// Message and sound are told by m_shown. After them the page in front decides, so text being
// edited is returned as typed, and read-only text and hex dumps come from m_text.
QString PreviewPane::GetText() const {
    return m_shown == Shown::Message ? m_message->text()
           : m_shown == Shown::Sound ? m_soundText->text()
           : IsEditing()             ? m_editor->GetTextEdit()->toPlainText()
                                     : m_text->toPlainText();
}
QImage PreviewPane::GetImage() const { return m_shown == Shown::Image ? m_image->GetImage() : QImage(); }
// Reflects the audio check made when the sound was shown, not the present state of the device.
bool PreviewPane::CanPlay() const { return m_shown == Shown::Sound && m_play->isEnabled(); }
