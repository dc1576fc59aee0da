// The portable open-file dialog: Qt's QFileDialog shown non-modal and without a parent.
#include "platform/open_file_dialog.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>

namespace pelorin {

struct SystemOpenFileDialog::Pending
{
    QList<QPointer<QFileDialog>> dialogs;
};

SystemOpenFileDialog::SystemOpenFileDialog()
    : m_pending(std::make_shared<Pending>())
{
}

SystemOpenFileDialog::~SystemOpenFileDialog()
{
    // Dialogs still open at exit go away unanswered: their callbacks may refer to views
    // that are being destroyed.
    for (const QPointer<QFileDialog> &dialog : std::as_const(m_pending->dialogs)) {
        if (dialog) {
            QObject::disconnect(dialog, nullptr, nullptr, nullptr);
            delete dialog.data();
        }
    }
}

void SystemOpenFileDialog::requestFiles(Callback callback)
{
    // No owner window: the dialog does not block the main window, and a second press of
    // the add button opens a second dialog. QFileDialog never changes the process's
    // current folder, and an empty directory leaves the starting folder to Qt.
    auto *dialog = new QFileDialog(nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // "*" rather than "*.*": on Linux a file name need not contain a dot.
    dialog->setNameFilter(QFileDialog::tr("All Files (*)"));
    dialog->setWindowModality(Qt::NonModal);
    // An open dialog must not keep the program alive once the main window has closed.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    m_pending->dialogs.append(dialog);

    std::weak_ptr<Pending> pending = m_pending;
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, pending, callback = std::move(callback)](int result) {
                         const QStringList paths = result == QDialog::Accepted
                             ? dialog->selectedFiles()
                             : QStringList();
                         if (auto p = pending.lock())
                             p->dialogs.removeAll(dialog);
                         dialog->deleteLater();
                         callback(paths);
                     });
    dialog->show();
}

} // namespace pelorin
