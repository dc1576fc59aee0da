// The Windows open-file dialog: the common Open dialog (GetOpenFileNameW) run on a worker
// thread of its own, so the UI thread keeps playing and redrawing while it is open; the
// chosen paths are posted back to the UI thread.
#include "platform/open_file_dialog.h"

#include "platform/open_file_name_buffer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <objbase.h>

namespace pelorin {

namespace {

// Room for a few thousand file names selected together. A larger selection makes the
// dialog fail (FNERR_BUFFERTOOSMALL), which counts as nothing chosen.
constexpr DWORD kBufferChars = 256 * 1024;

// Worker thread: shows the dialog and blocks this thread (only) until it closes.
QStringList runOpenDialog()
{
    // The shell parts of the Explorer-style dialog want a single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    std::vector<wchar_t> buffer(kBufferChars, L'\0');
    // One entry in the list of types; the literal's own NUL ends the list with two NULs.
    static const wchar_t kFilter[] = L"All Files (*.*)\0*.*\0";

    OPENFILENAMEW ofn {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = nullptr; // no owner: the main window stays usable
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kBufferChars;
    ofn.lpstrInitialDir = nullptr; // no initial folder: the system chooses
    ofn.lpstrTitle = nullptr; // no title: the system's own ("Open")
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY
        | OFN_NOCHANGEDIR;

    QStringList paths;
    if (GetOpenFileNameW(&ofn))
        paths = parseOpenFileNameBuffer(buffer.data(), qsizetype(buffer.size()));
    // Cancelled (CommDlgExtendedError() == 0) or failed: nothing chosen either way.

    if (SUCCEEDED(com))
        CoUninitialize();
    return paths;
}

} // namespace

struct SystemOpenFileDialog::Pending
{
    // Read and written on the UI thread only: the worker posts its result unconditionally
    // and the posted call checks this flag there.
    bool alive = true;
};

SystemOpenFileDialog::SystemOpenFileDialog()
    : m_pending(std::make_shared<Pending>())
{
}

SystemOpenFileDialog::~SystemOpenFileDialog()
{
    // A dialog still open cannot be taken down from here; its result is dropped instead.
    m_pending->alive = false;
}

void SystemOpenFileDialog::requestFiles(Callback callback)
{
    std::shared_ptr<Pending> pending = m_pending;
    QCoreApplication *app = QCoreApplication::instance();
    std::thread([app, pending, callback = std::move(callback)]() mutable {
        QStringList paths = runOpenDialog();
        // Back on the UI thread, in the order in which the dialogs close.
        QMetaObject::invokeMethod(
            app,
            [pending, callback = std::move(callback), paths = std::move(paths)]() {
                if (pending->alive)
                    callback(paths);
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace pelorin
