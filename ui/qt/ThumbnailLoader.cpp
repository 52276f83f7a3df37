/*
 * Turns the rows in view into cached pictures in stages joined by timers and queued calls. A
 * scroll, resize or refill starts m_look; Look finds the visible candidates and queues their keys;
 * Pump reads their bytes and starts workers; each result is posted back to Finish, which caches it
 * and reports the row so that GetIcon can draw it. The cache, queue, row map and key sets are
 * touched only on the window's thread, so they need no lock. Workers get copies of what they use
 * and share just the m_alive flag.
 */
#include "ui/qt/ThumbnailLoader.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "ui/FileList.h"
#include "ui/PreviewContent.h"
#include "ui/PreviewJob.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <new>

namespace {

// The window's thread reads entries for at most this long before it lets the events through.
constexpr qint64 kReadSliceMs = 8;

// Decodes and scales one entry off the window's thread; null when it is no picture.
std::shared_ptr<Thumbnail> MakeEntryThumbnail(PreviewSource source, const NameCodec& codec) {
    try {
        // This format has its own path, which yields finished pixels without QImageReader; an
        // empty buffer means there was no picture.
        if (EqualsNoCase(GetPreviewExtension(source.name), "tga")) {
            auto thumbnail = std::make_shared<Thumbnail>(MakeTgaThumbnail(std::move(source)));
            return thumbnail->rgba.empty() ? nullptr : thumbnail;
        }
        PreviewResult result = BuildPreview(std::move(source), codec);
        if (result.kind != PreviewKind::Image || !result.error.empty()) return nullptr;
        QByteArray bytes(reinterpret_cast<const char*>(result.data.data()), qsizetype(result.data.size()));
        result.data = {};
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        // Qt takes this limit in megabytes, hence the shift: 67108864 bytes would become 64. The
        // constant must not drop below 1048576, because the shift would then give 0, which Qt
        // reads as no limit.
        reader.setAllocationLimit(int(kThumbnailMostUnpackedBytes >> 20));
        // The size can often be read from the header, which lets the decoder shrink while
        // decoding. Pictures that already fit are not enlarged.
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kThumbnailSide || size.height() > kThumbnailSide))
            reader.setScaledSize(size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull()) return nullptr;
        // Catches pictures whose size was not known before decoding, so the result fits the square
        // either way.
        if (image.width() > kThumbnailSide || image.height() > kThumbnailSide)
            image =
                image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // GetIcon reads the buffer back in this format, four bytes a pixel, so the two must change
        // together.
        image = image.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull()) return nullptr;
        auto thumbnail = std::make_shared<Thumbnail>();
        thumbnail->width = image.width();
        thumbnail->height = image.height();
        // A 96 by 48 picture takes 96 * 48 * 4 = 18432 bytes. Rows are copied one by one, so they
        // lie packed whatever the image's own line stride is.
        thumbnail->rgba.resize(std::size_t(image.width()) * std::size_t(image.height()) * 4);
        for (int y = 0; y < image.height(); ++y)
            std::copy_n(image.constScanLine(y), std::size_t(image.width()) * 4,
                        thumbnail->rgba.data() + std::size_t(y) * std::size_t(image.width()) * 4);
        return thumbnail;
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like an undecodable entry, and no exception leaves the
        // worker.
        return nullptr;
    }
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QListView& view, const FileList& list, PakArchive& archive,
                                 const NameCodec& codec, std::function<void(int row)> rowChanged,
                                 QObject* parent)
    : QObject(parent),
      m_view(view),
      m_list(list),
      m_archive(archive),
      m_codec(codec),
      m_rowChanged(std::move(rowChanged)),
      m_pool(new QThreadPool(this)),
      m_look(new QTimer(this)),
      m_pump(new QTimer(this)),
      m_alive(std::make_shared<std::atomic<bool>>(true)) {
    // One core is left for the window's thread, within 1 to 4 workers: 2 cores give 1, 4 give 3,
    // 16 give 4.
    m_pool->setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount() - 1)));
    m_look->setSingleShot(true);
    // One look serves a burst of scroll events. LookSoon does not restart a running timer, so a
    // long scroll still gets looks along the way.
    m_look->setInterval(30);
    connect(m_look, &QTimer::timeout, this, [this] { Look(); });
    // A zero interval fires whenever the event loop has handled its pending events, so Pump runs
    // in slices between them until it stops the timer.
    m_pump->setInterval(0);
    connect(m_pump, &QTimer::timeout, this, [this] { Pump(); });
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { LookSoon(); });
    connect(m_view.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LookSoon(); });
    // A resize can bring rows into view without moving a scroll bar, so the viewport is watched
    // too.
    m_view.viewport()->installEventFilter(this);
}

bool ThumbnailLoader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) LookSoon();
    return QObject::eventFilter(watched, event);
}

ThumbnailLoader::~ThumbnailLoader() {
    // The flag goes down before the wait, so jobs not yet started return at once and only those
    // already decoding are waited for. Results still posted afterwards find a null QPointer.
    m_alive->store(false);
    m_pool->waitForDone();
}

void ThumbnailLoader::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (enabled) {
        LookSoon();
    } else {
        // Running jobs are left to finish and the cache is kept, so enabling again can show
        // earlier pictures at once.
        m_queue.Clear();
        m_pump->stop();
    }
}

void ThumbnailLoader::SetArchiveName(const std::filesystem::path& name) {
    if (name == m_archiveName) return;
    m_archiveName = name;
    // The new number makes every earlier key differ, so a result still being decoded for the last
    // archive is dropped in Finish. m_running is not cleared, because those jobs still occupy
    // workers.
    ++m_archiveId;
    m_cache.Clear();
    m_failed.clear();
    m_queue.Clear();
}

void ThumbnailLoader::LookSoon() {
    if (m_enabled && !m_look->isActive()) m_look->start();
}

bool ThumbnailLoader::IsBusy() const {
    // A pending look counts as busy because it may queue more work.
    return m_look->isActive() || m_queue.GetCount() != 0 || !m_running.empty();
}

ThumbnailKey ThumbnailLoader::KeyOfRow(int row) const {
    const PakFile* file = m_list.GetFile(std::size_t(row));
    // The pointer alone would not show that an entry's data was replaced, so place, sizes and
    // source are part of the key; a change in one of them misses the old picture.
    ThumbnailKey key;
    key.archive = m_archiveId;
    key.file = file;
    key.offset = file->GetOffset();
    key.storedSize = file->GetStoredSize();
    key.unpackedSize = file->GetUnpackedSize();
    key.source = int(file->GetSource());
    return key;
}

QIcon ThumbnailLoader::GetIcon(int row) {
    if (!m_enabled || row < 0 || std::size_t(row) >= m_list.GetCount()) return {};
    const Thumbnail* thumbnail = m_cache.Find(KeyOfRow(row));
    if (!thumbnail) return {};
    // The image borrows the cached pixels without copying them, so it must be drawn before the
    // cache can change.
    const QImage image(thumbnail->rgba.data(), thumbnail->width, thumbnail->height, thumbnail->width * 4,
                       QImage::Format_RGBA8888);
    // Centred on a square of the icon's size, so every item's name starts at the same height.
    QPixmap square(kThumbnailSide, kThumbnailSide);
    // A new pixmap's contents are undefined, and the margins around the picture are not painted
    // over.
    square.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&square);
        // With a side of 128, a 128 by 64 picture would be drawn at (0, 32).
        painter.drawImage((kThumbnailSide - image.width()) / 2, (kThumbnailSide - image.height()) / 2, image);
    }
    return QIcon(square);
}

void ThumbnailLoader::Look() {
    if (!m_enabled) return;
    // The map is rebuilt by each look, so a key that has left the view has no row here.
    m_rowOf.clear();
    const int count = int(m_list.GetCount());
    const QRect area = m_view.viewport()->rect();
    // Rows are laid out in their order, so the first in view is found by halving.
    int low = 0;
    // The search keeps a half-open range; when no row qualifies, low ends at count and the walk
    // below does nothing.
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QRect rect = m_view.visualRect(m_view.model()->index(middle, 0));
        if (rect.bottom() < area.top() || (rect.top() <= area.top() && rect.right() < area.left() &&
                                           m_view.flow() == QListView::TopToBottom))
            low = middle + 1;
        else
            high = middle;
    }
    std::vector<ThumbnailKey> inView;
    std::vector<int> rows;
    for (int row = low; row < count; ++row) {
        const QRect rect = m_view.visualRect(m_view.model()->index(row, 0));
        if (rect.top() > area.bottom()) break;
        if (!rect.intersects(area)) continue;
        const PakFile* file = m_list.GetFile(std::size_t(row));
        // Name and sizes are enough to rule out entries here, before any of their bytes are read.
        if (!IsThumbnailCandidate(file->GetName(), file->GetStoredSize(), file->GetUnpackedSize())) continue;
        const ThumbnailKey key = KeyOfRow(row);
        m_rowOf[key] = row;
        inView.push_back(key);
        rows.push_back(row);
    }
    // Keys already cached, running or failed are not requested below, so repeated looks over the
    // same rows do not repeat work.
    m_queue.SetInView(inView);
    // The top left item is asked for last, so it is made first.
    for (auto key = inView.rbegin(); key != inView.rend(); ++key)
        if (!m_cache.Contains(*key) && !m_running.count(*key) && !m_failed.count(*key)) m_queue.Request(*key);
    if (m_queue.GetCount()) m_pump->start();
}

void ThumbnailLoader::Pump() {
    QElapsedTimer slice;
    slice.start();
    // Two jobs per worker keep the next one ready when a worker finishes, yet bound how many
    // entries' bytes are held: 3 workers allow 6 jobs. The time is checked between entries, so one
    // long read can exceed the slice.
    const std::size_t mostRunning = std::size_t(m_pool->maxThreadCount()) * 2;
    while (m_running.size() < mostRunning && slice.elapsed() < kReadSliceMs) {
        const auto key = m_queue.TakeNext();
        if (!key) break;
        // A key that has scrolled away since it was queued is dropped here; a later look requests
        // it again if it returns.
        const auto row = m_rowOf.find(*key);
        if (row == m_rowOf.end() || !(KeyOfRow(row->second) == *key)) continue;
        // The archive is read on this thread, and the worker gets only the bytes. The shared
        // pointer lets the copyable job own them and move them out.
        auto source = std::make_shared<PreviewSource>(
            ReadPreviewSource(m_archive, m_list.GetFile(std::size_t(row->second))));
        if (!source->error.empty()) {
            m_failed.insert(*key);
            continue;
        }
        // Entered before the job starts, so a look in the meantime does not request the key twice.
        m_running.insert(*key);
        QPointer<ThumbnailLoader> loader(this);
        const NameCodec codec = m_codec;
        auto alive = m_alive;
        const ThumbnailKey made = *key;
        m_pool->start([loader, alive, source, codec, made] {
            if (!alive->load()) return;
            std::shared_ptr<Thumbnail> thumbnail = MakeEntryThumbnail(std::move(*source), codec);
            // Posting to qApp brings the result to the window's thread, where the loader's pointer
            // can be tested and used without the loader being destroyed in between.
            QMetaObject::invokeMethod(
                qApp,
                [loader, made, thumbnail] {
                    if (loader) loader->Finish(made, thumbnail);
                },
                Qt::QueuedConnection);
        });
    }
    // Left running with nothing to take, a zero-interval timer would keep the event loop spinning.
    // If just the time slice ran out, it stays on and fires again.
    if (m_queue.GetCount() == 0 || m_running.size() >= mostRunning) m_pump->stop();
}

void ThumbnailLoader::Finish(const ThumbnailKey& key, std::shared_ptr<Thumbnail> thumbnail) {
    // Erased before the archive is compared, so a job of an earlier archive also gives back its
    // place.
    m_running.erase(key);
    if (key.archive != m_archiveId) return;
    if (!thumbnail) {
        m_failed.insert(key);
    } else if (m_cache.Insert(key, std::move(*thumbnail))) {
        // The list may have been refilled or sorted during decoding, so the row is reported only
        // if it still exists and gives the same key. Otherwise the picture just stays cached.
        const auto row = m_rowOf.find(key);
        if (row != m_rowOf.end() && std::size_t(row->second) < m_list.GetCount() &&
            KeyOfRow(row->second) == key && m_enabled)
            m_rowChanged(row->second);
    }
    if (m_queue.GetCount()) m_pump->start();
}
