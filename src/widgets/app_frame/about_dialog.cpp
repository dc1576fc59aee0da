// The About dialog and the licence page: plain Qt dialogs in the application's theme.
#include "widgets/app_frame/about_dialog.h"

#include "ui_kit/theme_tokens.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// resources.qrc is compiled into the static core library; nothing else refers to it, so
// its registration has to be asked for (outside any namespace).
static void initLegalResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace pelorin {

namespace {

// Reads a resource as UTF-8. A file that cannot be opened gives an empty string and no error, so a
// caller that needs a fallback has to test for emptiness, as entries() does for the font licence.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Name as heading, version under it, then the legal note in smaller text: the header of
// both the dialog and the licence page.
QWidget *makeHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *name = new QLabel(QString::fromLatin1(about::kApplicationName), header);
    name->setObjectName(QStringLiteral("applicationName"));
    QFont nameFont = name->font();
    // Relative to the label's own font, so the heading grows and shrinks with the application's
    // font size.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    name->setFont(nameFont);

    auto *version = new QLabel(QString::fromLatin1(about::kVersion), header);
    version->setObjectName(QStringLiteral("applicationVersion"));

    auto *legal = new QLabel(about::legalNote(), header);
    legal->setObjectName(QStringLiteral("applicationLegalese"));
    QFont smaller = legal->font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
    legal->setFont(smaller);
    // Lets the user select and copy the address in the note.
    legal->setTextInteractionFlags(Qt::TextSelectableByMouse);

    layout->addWidget(name);
    layout->addWidget(version);
    layout->addSpacing(14);
    layout->addWidget(legal);
    return header;
}

// Flat text buttons in the theme's primary colour, readable on the dark dialogs.
void makeFlat(QDialogButtonBox *buttons)
{
    // The style sheet is set on the box and cascades to its buttons, so it works whether they are
    // added before this call, as in LicensePage, or after it, as in AboutDialog. The colour is
    // read once; a later change of theme would need another call.
    buttons->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: none;"
            " padding: 6px 12px; }"
            "QPushButton:hover, QPushButton:focus { background: rgba(241, 242, 243, 24); }")
            .arg(theme::darkColorScheme().primary.name()));
}

} // namespace

QString about::legalNote()
{
    return QLatin1Char(' ') + QString::fromLatin1(kWebAddress);
}

// Builds the whole list anew on every call, reading the texts from the resources each time. The
// order matters: the page lists the components in this order and opens on the first.
QList<LicenseEntry> LicensePage::entries()
{
    // Has to come before the first resourceText(): until the resources are registered the
    // ":/legal" paths do not exist and the texts would come back empty.
    initLegalResources();
    const QString lgpl3 = resourceText(QStringLiteral(":/legal/LGPL-3.0.txt"));
    const QString gpl3 = resourceText(QStringLiteral(":/legal/GPL-3.0.txt"));
    const QString lgpl21 = resourceText(QStringLiteral(":/legal/LGPL-2.1.txt"));
    QString ofl = resourceText(QStringLiteral(":/legal/OFL.txt"));
    // The font entry still names its licence when the full text cannot be read.
    if (ofl.isEmpty()) {
        ofl = QStringLiteral("The Nunito font is licensed under the SIL Open Font License, "
                             "Version 1.1 (https://openfontlicense.org).\n");
    }
    const QString separator = QStringLiteral("\n\n--------\n\n");
    // qVersion() reports the Qt library loaded at run time, which can differ from the one compiled
    // against. The LGPL 3 text builds on the GPL 3, so the Qt entry carries both; libVLC and
    // FFmpeg share one LGPL 2.1 text.
    return {
        { QString::fromLatin1(about::kApplicationName), QStringLiteral("MIT License"),
          resourceText(QStringLiteral(":/legal/LICENSE")) },
        { QStringLiteral("Qt"), QStringLiteral("GNU Lesser General Public License v3"),
          QStringLiteral("Qt %1 is used under the GNU Lesser General Public License "
                         "version 3, which adds permissions to the GNU General Public "
                         "License version 3. Both texts follow.")
                  .arg(QString::fromLatin1(qVersion()))
              + separator + lgpl3 + separator + gpl3 },
        { QStringLiteral("libVLC"),
          QStringLiteral("GNU Lesser General Public License v2.1 or later"),
          QStringLiteral("libVLC (the VideoLAN project) is used under the GNU Lesser "
                         "General Public License version 2.1 or (at your option) any "
                         "later version.")
              + separator + lgpl21 },
        { QStringLiteral("FFmpeg (libswscale, libavutil)"),
          QStringLiteral("GNU Lesser General Public License v2.1 or later"),
          QStringLiteral("The FFmpeg libraries libswscale and libavutil are used under "
                         "the GNU Lesser General Public License version 2.1 or (at your "
                         "option) any later version.")
              + separator + lgpl21 },
        { QStringLiteral("Nunito font"), QStringLiteral("SIL Open Font License 1.1"), ofl },
    };
}

// m_entries is filled before the list is built and is not changed here afterwards, so a row number
// in the list is also an index into m_entries. Sorting or filtering the list would break that
// link.
LicensePage::LicensePage(QWidget *parent)
    : QDialog(parent)
    , m_entries(entries())
{
    setObjectName(QStringLiteral("licensePage"));
    setWindowTitle(tr("Licenses"));
    resize(960, 640);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(makeHeader(this));

    auto *body = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("components"));
    for (const LicenseEntry &entry : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(entry.component + QLatin1Char('\n') + entry.licenseName);
        // The visible text also holds the licence name on a second line, so the bare component
        // name is kept as data for finding an item.
        item->setData(Qt::UserRole, entry.component);
        m_list->addItem(item);
    }
    m_list->setWordWrap(true);
    m_list->setSpacing(4);
    // The list keeps its width and the text, added with stretch 1, takes the rest: widening the
    // dialog gives more room to the text.
    m_list->setFixedWidth(320);
    // The theme's near-white selection would hide the white text: select in the accent.
    QPalette selection = m_list->palette();
    selection.setColor(QPalette::Highlight, theme::accentGreen());
    selection.setColor(QPalette::HighlightedText, Qt::black);
    m_list->setPalette(selection);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("licenseText"));
    m_text->setReadOnly(true);
    // The licence texts bring their own line breaks; longer lines scroll sideways instead of being
    // broken again.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The row is -1 when nothing is current, and the text is then cleared. The range test has to
    // come before at(), which requires a valid index.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_text->setPlainText(row >= 0 && row < m_entries.size() ? m_entries.at(row).text
                                                                : QString());
    });
    body->addWidget(m_list);
    body->addWidget(m_text, 1);
    layout->addLayout(body, 1);

    auto *buttons = new QDialogButtonBox(this);
    // A button with RejectRole makes the box emit rejected(), which is connected to reject()
    // below, so Close and Escape end the dialog the same way.
    buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    makeFlat(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Has to follow the connect above: the change from no row to row 0 emits currentRowChanged,
    // and that fills the text for the first time.
    m_list->setCurrentRow(0);
}

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About %1").arg(QString::fromLatin1(about::kApplicationName)));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 12);
    layout->addWidget(makeHeader(this));
    layout->addSpacing(12);

    auto *buttons = new QDialogButtonBox(this);
    makeFlat(buttons);
    // ActionRole makes the box emit neither accepted() nor rejected(), so this button leaves the
    // dialog open and needs its own connection to clicked().
    m_viewLicenses = buttons->addButton(tr("View licenses"), QDialogButtonBox::ActionRole);
    m_close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    // Push buttons in a dialog are auto-default unless told otherwise, so this one could take the
    // Enter key; Close keeps that role.
    m_viewLicenses->setAutoDefault(false);
    connect(m_viewLicenses, &QPushButton::clicked, this, &AboutDialog::showLicensePage);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

LicensePage *AboutDialog::showLicensePage()
{
    // The page is a child of this dialog and goes with it if the dialog is destroyed first. Each
    // call creates a new page.
    auto *page = new LicensePage(this);
    // The page deletes itself when closed, so the returned pointer must not be used after that. A
    // caller that keeps it longer needs a QPointer.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, without waiting for the page to close, so the caller gets a page
    // that is already showing.
    page->open();
    return page;
}

} // namespace pelorin
