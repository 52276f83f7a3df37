// Makes the large-icon style's thumbnails of the image entries in view: their bytes read on the
// window's thread within a time slice, decoded and scaled on worker threads, kept in a
// ThumbnailCache while the program runs.
#pragma once

#include "document/NameCodec.h"
#include "ui/ThumbnailCache.h"

#include <QIcon>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class FileList;
class PakArchive;
class QListView;
class QThreadPool;
class QTimer;

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // rowChanged tells the view a row's picture is ready.
    ThumbnailLoader(QListView& view, const FileList& list, PakArchive& archive, const NameCodec& codec,
                    std::function<void(int row)> rowChanged, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Thumbnails are made and shown only while enabled (the large-icon style).
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    // The archive being listed; another one forgets every thumbnail made of the last.
    void SetArchiveName(const std::filesystem::path& name);
    // Looks again at what is in view, soon (after a scroll, a refill, a resize).
    void LookSoon();
    // The row's thumbnail, or a null icon while there is none (the type icon shows then).
    QIcon GetIcon(int row);

    // For tests and the bench: whether work is waiting or running, and the cache.
    bool IsBusy() const;
    const ThumbnailCache& GetCache() const { return m_cache; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThumbnailKey KeyOfRow(int row) const;
    void Look();
    void Pump();
    void Finish(const ThumbnailKey& key, std::shared_ptr<Thumbnail> thumbnail);

    QListView& m_view;
    const FileList& m_list;
    PakArchive& m_archive;
    NameCodec m_codec;
    std::function<void(int)> m_rowChanged;
    bool m_enabled = false;
    std::filesystem::path m_archiveName;
    std::uint64_t m_archiveId = 0;
    ThumbnailCache m_cache;
    ThumbnailQueue m_queue;
    // The rows of the keys in view, as of the last look.
    std::unordered_map<ThumbnailKey, int, ThumbnailKeyHash> m_rowOf;
    std::unordered_set<ThumbnailKey, ThumbnailKeyHash> m_running;
    // Entries that cannot be made into a picture are not tried again.
    std::unordered_set<ThumbnailKey, ThumbnailKeyHash> m_failed;
    QThreadPool* m_pool;
    QTimer* m_look;
    QTimer* m_pump;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
