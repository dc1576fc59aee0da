// Library loading through QLibrary (dlopen on Linux, LoadLibrary on Windows).
#include "platform/library_loader.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pelorin {

QString LibraryLoader::executableDirectory()
{
    // applicationFilePath() reads /proc/self/exe (resolved) on Linux and
    // GetModuleFileName on Windows; canonicalise once more for symlinked installs.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString resolved = exe.canonicalFilePath();
    return QFileInfo(resolved.isEmpty() ? exe.absoluteFilePath() : resolved).absolutePath();
}

QString LibraryLoader::engineLibraryFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("pelorin-engine.dll");
#else
    return QStringLiteral("libpelorin-engine.so");
#endif
}

bool LibraryLoader::open(const QString &path, QString *error)
{
    m_library.setFileName(path);
    if (m_library.load())
        return true;
    if (error)
        *error = m_library.errorString();
    return false;
}

void *LibraryLoader::resolve(const char *symbol) const
{
    return reinterpret_cast<void *>(const_cast<QLibrary &>(m_library).resolve(symbol));
}

} // namespace pelorin
