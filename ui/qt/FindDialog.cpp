/*
 * Searches an archive by file name directly on the calling thread, or by content through worker
 * threads whose matches a timer collects. Find() takes the second path when content text is given:
 * StartContentSearch() creates m_search, and CollectMatches() moves its matches into the list
 * until the search reports that it has finished. A non-null m_search means a search is running,
 * and the functions that reset it also stop the timer and disable Cancel. PauseForSave() must come
 * before a save and ResumeAfterSave() after it, which runs the stored query again.
 */
#include "ui/qt/FindDialog.h"

#include "archive/PakArchive.h"
#include "document/EntrySearch.h"
#include "document/NameCodec.h"
#include "document/ScopedWaitCursor.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/ArchiveSearch.h"
#include "ui/ContentSearch.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>
#include <thread>

namespace {
// Both values sit on column 0 of a row. Rows from a name search set no line, which reads back as
// 0.
constexpr int kFileRole = Qt::UserRole + 1;
constexpr int kLineRole = Qt::UserRole + 2;
// How often the window collects what the workers found.
constexpr int kPollMilliseconds = 50;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QString FolderText(const std::string& folder) {
    return folder.empty() ? QStringLiteral("[Root]") : Utf8(folder);
}
}  // namespace

FindDialog::FindDialog(PakArchive& archive, const NameCodec& codec, QWidget* parent)
    : QDialog(parent), m_archive(archive), m_codec(codec) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find in Archive"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* label = new QLabel(QStringLiteral("File &name:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(QStringLiteral("part of a name, or a pattern such as *.tga"));
    label->setBuddy(m_text);
    auto* find = new QPushButton(QStringLiteral("&Find"), this);
    find->setObjectName(QStringLiteral("findButton"));
    find->setDefault(true);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(find, 0, 2);
    auto* contentLabel = new QLabel(QStringLiteral("Containing &text:"), this);
    m_content = new QLineEdit(this);
    m_content->setObjectName(QStringLiteral("findContent"));
    m_content->setPlaceholderText(QStringLiteral("text inside the files"));
    contentLabel->setBuddy(m_content);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("findCancel"));
    m_cancel->setEnabled(false);
    grid->addWidget(contentLabel, 1, 0);
    grid->addWidget(m_content, 1, 1);
    grid->addWidget(m_cancel, 1, 2);
    m_matchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    m_matchCase->setObjectName(QStringLiteral("findMatchCase"));
    grid->addWidget(m_matchCase, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("findResults"));
    m_results->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Folder"), QStringLiteral("Line"), QStringLiteral("Text")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->header()->resizeSection(0, 160);
    m_results->header()->resizeSection(1, 140);
    m_results->header()->resizeSection(2, 50);
    layout->addWidget(m_results, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("findSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMilliseconds);
    connect(m_poll, &QTimer::timeout, this, &FindDialog::CollectMatches);
    // Close only hides the dialog, so a running search goes on and the results are still there
    // when it is shown again.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    const auto findNow = [this] { Find(m_text->text(), m_content->text()); };
    connect(find, &QPushButton::clicked, this, findNow);
    connect(m_text, &QLineEdit::returnPressed, this, findNow);
    connect(m_content, &QLineEdit::returnPressed, this, findNow);
    connect(m_cancel, &QPushButton::clicked, this, &FindDialog::CancelSearch);
    connect(m_results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        auto* file = static_cast<PakFile*>(item->data(0, kFileRole).value<void*>());
        // A row can outlast its file, so the stored pointer is checked against the archive before
        // it is handed on.
        if (!m_archive.IsLiveFile(file)) return;
        emit fileActivated(file);
        const quint64 line = item->data(0, kLineRole).toULongLong();
        if (line > 0) emit lineActivated(file, line);
    });
    resize(640, 440);
}

// Defaulted here, where ContentSearch is a complete type, because destroying m_search needs its
// definition.
FindDialog::~FindDialog() = default;

void FindDialog::Find(const QString& text, const QString& content) {
    // This also ends a content search still running, so its matches cannot mix with the new ones.
    ClearResults();
    if (!content.isEmpty()) {
        StartContentSearch({text, content, m_matchCase->isChecked()});
        return;
    }
    ScopedWaitCursor wait(ApplicationWaitCursor());
    // A name that cannot be written in the archive's code page gives an empty result, and the
    // summary then reads 0 file(s) found.
    const std::optional<std::string> bytes = m_codec.FromUtf8(text.toStdString());
    const ArchiveSearchResult found = bytes ? FindFilesByName(m_archive, *bytes) : ArchiveSearchResult{};
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(found.files.size()));
    for (PakFile* file : found.files) {
        // A file without a folder gets the empty name, which FolderText() shows as [Root].
        const char* folder = file->GetFolder() ? m_archive.GetFolderName(file->GetFolder()) : "";
        auto* item =
            new QTreeWidgetItem({Utf8(m_codec.ToUtf8(file->GetName())), FolderText(m_codec.ToUtf8(folder))});
        item->setData(0, kFileRole, QVariant::fromValue(static_cast<void*>(file)));
        items << item;
    }
    m_results->addTopLevelItems(items);
    // The total includes files left out of the list: 1000 listed and 250 not listed give "1250
    // file(s) found, the first 1000 listed."
    QString summary = QStringLiteral("%1 file(s) found").arg(found.files.size() + found.notListed);
    if (found.notListed) summary += QStringLiteral(", the first %1 listed").arg(found.files.size());
    m_summary->setText(summary + QStringLiteral("."));
}

void FindDialog::StartContentSearch(const ContentQuery& query) {
    const QString& text = query.text;
    const QString& content = query.content;
    const std::optional<std::string> contentBytes = m_codec.FromUtf8(content.toStdString());
    if (!contentBytes) {
        m_summary->setText(QStringLiteral("The text cannot be written in the code page %1.")
                               .arg(Utf8(m_codec.GetCodePage())));
        return;
    }
    std::vector<PakFile*> files;
    // No name text means the whole archive is searched. Name text that cannot be converted leaves
    // the list of files empty.
    if (text.isEmpty()) {
        for (PakFile* file = m_archive.GetFirstFile(); file; file = m_archive.GetNextFile(file))
            files.push_back(file);
    } else if (const std::optional<std::string> nameBytes = m_codec.FromUtf8(text.toStdString())) {
        // The largest limit lifts the cap on name results, which would otherwise leave some
        // matching files unsearched.
        files = FindFilesByName(m_archive, *nameBytes, std::numeric_limits<std::size_t>::max()).files;
    }
    // The text is plain, not a pattern, and ignores ASCII case unless told otherwise.
    SearchPattern pattern{*contentBytes, true, !query.matchCase};
    // Kept for ResumeAfterSave(). On a resume, query refers to m_query itself, so this is a
    // self-assignment and changes nothing.
    m_query = query;
    m_search = std::make_unique<ContentSearch>(m_archive, files, pattern, m_codec);
    m_search->Start();
    m_cancel->setEnabled(true);
    m_poll->start();
    // Shows the first progress without waiting for the timer. A search that is already finished is
    // dropped in this call, so m_search may be null afterwards.
    CollectMatches();
}

void FindDialog::CollectMatches() {
    if (!m_search) return;
    const std::vector<ContentMatch> matches = m_search->TakeMatches();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(matches.size()));
    for (const ContentMatch& match : matches) {
        const QString line = match.line > 0 ? QString::number(match.line) : QString();
        const QString text = match.line > 0 ? Utf8(match.text) : QStringLiteral("(not text: holds a match)");
        auto* item = new QTreeWidgetItem({Utf8(match.name), FolderText(match.folder), line, text});
        item->setData(0, kFileRole, QVariant::fromValue(static_cast<void*>(match.file)));
        item->setData(0, kLineRole, QVariant::fromValue(quint64(match.line)));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    m_results->addTopLevelItems(items);

    const ContentSearchProgress progress = m_search->GetProgress();
    QString summary = QStringLiteral("%1 line(s) in %2 file(s) found")
                          .arg(progress.matchedLines)
                          .arg(progress.matchedEntries);
    if (!progress.finished) {
        // hardware_concurrency() may return 0 when the number is unknown; the text then says 1.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        m_summary->setText(
            QStringLiteral("Searching %1 of %2 file(s) on %3 core(s), in at most %4 MB of memory: ")
                .arg(progress.entriesDone)
                .arg(progress.entriesTotal)
                .arg(cores)
                .arg(ContentSearch::GetMemoryBudget() / 1000000) +
            summary + QStringLiteral("..."));
        return;
    }
    // The limit is tested first, so a search that both reached it and was cancelled is reported as
    // stopped at the limit.
    if (progress.limitReached)
        summary += QStringLiteral(", stopped at the first %1 lines").arg(kMostFoundLines);
    else if (progress.cancelled)
        summary += QStringLiteral(" in %1 of %2 file(s) before the search was cancelled")
                       .arg(progress.entriesDone)
                       .arg(progress.entriesTotal);
    summary += QStringLiteral(".");
    if (progress.failedEntries > 0)
        summary += QStringLiteral(" %1 file(s) could not be read.").arg(progress.failedEntries);
    m_summary->setText(summary);
    m_poll->stop();
    m_cancel->setEnabled(false);
    // Dropped before the signal, so a receiver of searchEnded sees IsSearching() as false and may
    // start another search. ClearResults() and PauseForSave() end a search without this signal.
    m_search.reset();
    emit searchEnded();
}

void FindDialog::CancelSearch() {
    // Only asks the search to stop. m_search stays until a later poll sees it finished, so matches
    // found before the cancel are still collected and the summary can tell how far it got.
    if (m_search) m_search->Cancel();
}

void FindDialog::ClearResults() {
    // A new search started during a save thereby drops the pending restart, and ResumeAfterSave()
    // then leaves its results alone.
    m_pausedForSave = false;
    if (m_search) {
        m_search.reset();  // cancels and waits for the workers
        m_poll->stop();
        m_cancel->setEnabled(false);
    }
    m_results->clear();
    m_summary->clear();
}

void FindDialog::PauseForSave() {
    // With nothing running, the paused flag is left as it is, so a second call during one save
    // does not lose the restart.
    if (!m_search) return;
    // The workers read the scratch data file until they are joined here.
    m_search.reset();
    m_poll->stop();
    m_cancel->setEnabled(false);
    m_pausedForSave = true;
    m_summary->setText(QStringLiteral("Waiting for the save to end..."));
}

void FindDialog::ResumeAfterSave() {
    if (!m_pausedForSave) return;
    m_pausedForSave = false;
    // The matches listed so far are found again: the list starts over rather than hold some twice.
    ClearResults();
    // Starting from the query builds the file list again from the archive as it is after the save,
    // so no file pointers from before it are reused.
    StartContentSearch(m_query);
}

// This is also false while a search is paused for a save, since the pause drops m_search.
bool FindDialog::IsSearching() const { return m_search != nullptr; }

QString FindDialog::GetSummary() const { return m_summary->text(); }
