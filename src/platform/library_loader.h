// Opens a shared library and looks up entry points by name. Thin wrapper over QLibrary so
// that the engine loader does not depend on the platform's dlopen/LoadLibrary spelling.
#pragma once

#include <QLibrary>
#include <QString>

namespace pelorin {

class LibraryLoader
{
public:
    // The directory of the running executable's resolved path.
    static QString executableDirectory();
    // The engine library's file name on this platform.
    static QString engineLibraryFileName();

    bool open(const QString &path, QString *error);
    void *resolve(const char *symbol) const;
    bool isOpen() const { return m_library.isLoaded(); }

private:
    QLibrary m_library;
};

} // namespace pelorin
