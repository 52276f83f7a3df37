// The About box, laid out in dialog units like the rest of the program's dialogs.
#include "app/qt/CAboutBox.h"

#include "app/Websites.h"
#include "app/qt/CLinkButton.h"
#include "document/qt/DialogUnits.h"
#include "ui/qt/Icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Each widget gets the dialog as its parent, so Qt deletes it with the dialog; only the link is
// kept in a member, for GetLink.
CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("About Tolvane"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits units(*this);

    auto* icon = new QLabel(this);
    const QSize iconSize = units.Size(20, 20);
    // With a pixel ratio of 2 this asks for twice the pixels per side at the same logical size,
    // which keeps the icon sharp.
    icon->setPixmap(Icons::GetProgramIcon().pixmap(iconSize, devicePixelRatio()));
    icon->setFixedSize(iconSize);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QLabel(QStringLiteral("Tolvane Version 1.3.0.0\n"
                                           "\u00A9 The Tolvane developers\n"
                                           "Editor of the game's PAK archives"),
                            this);
    // Stops Qt from guessing at rich text, so the "\n" line breaks stay as they are.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setMinimumWidth(units.X(128));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setFixedSize(units.Size(32, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* visit = new QLabel(QStringLiteral("Visit us on the Internet:"), this);
    visit->setTextFormat(Qt::PlainText);

    // The caption is the address written out; the target is the same project site.
    const QString site = QString::fromUtf8(Websites::ProjectSiteUrl.data(),
                                           static_cast<qsizetype>(Websites::ProjectSiteUrl.size()));
    m_link = new CLinkButton({}, {}, this);
    m_link->setObjectName(QStringLiteral("1022"));
    m_link->setText(site);
    // The button answers the mouse only once it has a cursor: without one its hover state is never
    // set and presses are dropped.
    m_link->SetLinkCursor(QCursor(Qt::PointingHandCursor));
    m_link->SetTarget(site);
    m_link->setMinimumSize(units.Size(164, 10));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(units.X(7), units.Y(7), units.X(7), units.Y(7));
    grid->setHorizontalSpacing(units.X(11));
    grid->addWidget(icon, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(text, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(ok, 0, 2, Qt::AlignRight | Qt::AlignTop);
    // Row 1 holds no widget. It keeps a gap of at least 16 units and takes all spare height, so
    // the link stays at the bottom.
    grid->setRowMinimumHeight(1, units.Y(16));
    grid->setRowStretch(1, 1);
    grid->addWidget(visit, 2, 1, 1, 2);
    auto* linkRow = new QHBoxLayout;
    // The link starts 26 units from the dialog's edge; the grid's left margin already gives 7 of
    // them, which leaves 19.
    linkRow->addSpacing(units.X(26 - 7));
    linkRow->addWidget(m_link);
    linkRow->addStretch(1);
    grid->addLayout(linkRow, 3, 0, 1, 3);
    // Spare width goes to the text column, which keeps OK at the right edge.
    grid->setColumnStretch(1, 1);
    setMinimumWidth(units.X(215));

    setTabOrder(ok, m_link);
    // OK starts with the focus, so that Space closes the box instead of opening the link.
    ok->setFocus();
}
