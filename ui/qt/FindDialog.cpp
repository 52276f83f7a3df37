/*
 * Builds a search window over an archive and fills its result list on request. Find converts the
 * typed text to the archive's bytes, passes them to FindFilesByName and turns the files that come
 * back into rows, each carrying its file's pointer in an item role. Activating a row reads that
 * pointer back, checks it against the archive and only then emits fileActivated. The rows own none
 * of the files, so ClearResults has to be called when the archive's records go away.
 */
#include "ui/qt/FindDialog.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "document/ScopedWaitCursor.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/ArchiveSearch.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kFileRole = Qt::UserRole + 1;
}

FindDialog::FindDialog(PakArchive& archive, const NameCodec& codec, QWidget* parent)
    : QDialog(parent), m_archive(archive), m_codec(codec) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find in Archive"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("File &name:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(QStringLiteral("part of a name, or a pattern such as *.tga"));
    label->setBuddy(m_text);
    auto* find = new QPushButton(QStringLiteral("&Find"), this);
    find->setObjectName(QStringLiteral("findButton"));
    find->setDefault(true);
    row->addWidget(label);
    row->addWidget(m_text, 1);
    row->addWidget(find);
    layout->addLayout(row);
    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("findResults"));
    m_results->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->header()->resizeSection(0, 200);
    layout->addWidget(m_results, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("findSummary"));
    layout->addWidget(m_summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    // Close has the reject role, and hiding leaves the dialog, its text and its rows in place for
    // the next showing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(find, &QPushButton::clicked, this, [this] { Find(m_text->text()); });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { Find(m_text->text()); });
    connect(m_results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The row may be older than the last change to the archive, so the pointer goes to
        // IsLiveFile before anyone is told of it.
        auto* file = static_cast<PakFile*>(item->data(0, kFileRole).value<void*>());
        if (m_archive.IsLiveFile(file)) emit fileActivated(file);
    });
    resize(520, 400);
}

void FindDialog::Find(const QString& text) {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_results->clear();
    // When the text cannot be converted there are no bytes to look for; the search is skipped and
    // the summary reads "0 file(s) found."
    const std::optional<std::string> bytes = m_codec.FromUtf8(text.toStdString());
    const ArchiveSearchResult found = bytes ? FindFilesByName(m_archive, *bytes) : ArchiveSearchResult{};
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(found.files.size()));
    for (PakFile* file : found.files) {
        // A file without a folder and one whose folder name is empty both show as [Root].
        const char* folder = file->GetFolder() ? m_archive.GetFolderName(file->GetFolder()) : "";
        auto* item =
            new QTreeWidgetItem({QString::fromStdString(m_codec.ToUtf8(file->GetName())),
                                 QString::fromStdString(m_codec.ToUtf8(*folder ? folder : "[Root]"))});
        item->setData(0, kFileRole, QVariant::fromValue(static_cast<void*>(file)));
        items << item;
    }
    m_results->addTopLevelItems(items);
    // The total includes matches left out of the list: 1000 files with notListed at 234 gives
    // "1234 file(s) found, the first 1000 listed."
    QString summary = QStringLiteral("%1 file(s) found").arg(found.files.size() + found.notListed);
    if (found.notListed) summary += QStringLiteral(", the first %1 listed").arg(found.files.size());
    m_summary->setText(summary + QStringLiteral("."));
}

void FindDialog::ClearResults() {
    m_results->clear();
    m_summary->clear();
}

QString FindDialog::GetSummary() const { return m_summary->text(); }
