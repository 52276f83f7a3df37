// The preview pane beside the file list: the selected entry as an image, text, a sound to play
// or a hex view, prepared off the window's thread.
#pragma once

#include "document/NameCodec.h"
#include "ui/PreviewContent.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class PakArchive;
class PakFile;
class QAudioOutput;
class QBuffer;
class QLabel;
class QMediaPlayer;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class TextEntryEditor;

// An image fitted to its widget; the wheel zooms in and out around the fitted size.
class PreviewImageView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewImageView(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& GetImage() const { return m_image; }
    // 1 is fitted; each wheel step multiplies or divides by 1.25.
    double GetZoom() const { return m_zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QImage m_image;
    double m_zoom = 1.0;
};

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(const NameCodec& codec, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Shows the entry, none for an empty pane. The stored bytes are copied now (bounded); the
    // rest runs on a worker, and a preview that arrives after the next call is dropped.
    void ShowFile(PakArchive* archive, const PakFile* file);
    // Text entries that can be edited open in `editor` (owned by the pane from then on).
    void SetTextEditor(TextEntryEditor* editor);
    // Whether the entry shown is in the editor.
    bool IsEditing() const;
    // Once `file`'s text is on show (now, or when its preview arrives), puts the cursor on line
    // `line` (from 1), selects it and scrolls it into view; a line past the text shown does nothing.
    void RevealLine(const PakFile* file, std::uint64_t line);
    // The line the text cursor is on (from 1), for tests.
    std::uint64_t GetCursorLine() const;
    // Whether sound can be played; by default whether the system lists an audio output.
    void SetAudioOutputProbe(std::function<bool()> probe) { m_hasAudioOutput = std::move(probe); }

    // What the pane shows, for tests: busy while a worker prepares the preview.
    bool IsBusy() const { return m_busy; }
    enum class Shown { Nothing, Message, Image, Text, Sound, Hex };
    Shown GetShown() const { return m_shown; }
    // The whole name; the heading line shows it shortened in the middle when it does not fit.
    QString GetHeading() const;
    QString GetShownHeading() const;
    // The shown entry was renamed: the heading reads its name again.
    void RefreshName();
    QString GetDetails() const;
    QString GetText() const;
    QImage GetImage() const;
    bool CanPlay() const;
    PreviewImageView* GetImageView() const { return m_image; }

signals:
    // A preview (or its error) is on show.
    void previewShown();

private:
    struct Prepared;
    void ShowPrepared(std::uint64_t generation, const std::shared_ptr<Prepared>& prepared);
    void ShowMessage(const QString& text);
    void SetHeading(const QString& text);
    void ElideHeading();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyRevealLine();
    void Play();
    void Stop();

    NameCodec m_codec;
    std::function<bool()> m_hasAudioOutput;
    QThreadPool* m_pool;
    // Counts the requests; a worker result for an older one is dropped, and a worker that has
    // not started on one yet skips it.
    std::shared_ptr<std::atomic<std::uint64_t>> m_current;
    bool m_busy = false;
    const PakFile* m_file = nullptr;  // the entry asked for last
    const PakFile* m_revealFile = nullptr;
    std::uint64_t m_revealLine = 0;
    Shown m_shown = Shown::Nothing;

    QLabel* m_heading;
    QString m_headingText;
    PakArchive* m_shownArchive = nullptr;
    const PakFile* m_shownFile = nullptr;
    QLabel* m_details;
    QStackedWidget* m_stack;
    QLabel* m_message;
    PreviewImageView* m_image;
    QPlainTextEdit* m_text;
    TextEntryEditor* m_editor = nullptr;
    QWidget* m_sound;
    QLabel* m_soundText;
    QPushButton* m_play;
    QPushButton* m_stop;
    QByteArray m_soundData;
    QBuffer* m_soundBuffer = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};
