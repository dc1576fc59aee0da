// The system's open-file dialog behind a small asynchronous interface: any file type,
// several files, existing files only; the chosen paths come back later on the UI thread.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace pelorin {

class OpenFileDialog
{
public:
    // Called once on the UI thread when the dialog closes: the full paths of the chosen
    // files in the dialog's order, or an empty list when it was cancelled or failed.
    using Callback = std::function<void(const QStringList &paths)>;

    virtual ~OpenFileDialog() = default;

    // Opens a dialog of its own for every call and returns at once (UI thread). Several
    // dialogs may be open together; each calls back when it closes.
    virtual void requestFiles(Callback callback) = 0;
};

// The platform's dialog: Qt's file dialog (open_file_dialog.cpp), or the common Open dialog
// run on a worker thread on Windows (open_file_dialog_win.cpp). No owner window, so the
// main window stays usable. Destroying it drops the dialogs still open without callbacks.
class SystemOpenFileDialog : public OpenFileDialog
{
public:
    SystemOpenFileDialog();
    ~SystemOpenFileDialog() override;

    void requestFiles(Callback callback) override;

private:
    struct Pending; // the platform's bookkeeping of the open dialogs
    std::shared_ptr<Pending> m_pending;
};

} // namespace pelorin
