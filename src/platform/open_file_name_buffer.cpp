// Multi-select buffer of the common Open dialog.
#include "platform/open_file_name_buffer.h"

namespace pelorin {

QStringList parseOpenFileNameBuffer(const wchar_t *buffer, qsizetype length)
{
    // The NUL-terminated strings in the buffer, up to the empty one that ends the list.
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (buffer[i] != L'\0')
            continue;
        if (i == start)
            break;
        parts.append(QString::fromWCharArray(buffer + start, i - start));
        start = i + 1;
    }
    if (parts.isEmpty())
        return {};
    if (parts.size() == 1)
        return parts; // one file: its full path

    QString folder = parts.takeFirst();
    if (!folder.endsWith(QLatin1Char('\\'))) // a drive root ("C:\") already ends in one
        folder += QLatin1Char('\\');
    QStringList paths;
    paths.reserve(parts.size());
    for (const QString &name : std::as_const(parts))
        paths.append(folder + name);
    return paths;
}

} // namespace pelorin
