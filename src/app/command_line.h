// The player's command line: files to open at start, --help and --version. Parsing only:
// the caller prints, exits or opens. Files are taken as the open-file dialog takes them
// (any type, in the given order) once they are made absolute against the working folder;
// a path that names no file is left out and named in `skipped`.
#pragma once

#include <QString>
#include <QStringList>

namespace pelorin {

class CommandLine
{
public:
    enum class Action { Open, ShowHelp, ShowVersion, Fail };

    struct Request
    {
        Action action = Action::Open;
        QStringList files; // absolute paths, in the order given
        QStringList skipped; // one line each: the path as given and why it was left out
        QString text; // the help or version text, or the error
    };

    // `arguments` as QCoreApplication::arguments() gives them: the program first.
    static Request parse(const QStringList &arguments, const QString &workingDirectory);
    // True when `arguments` only ask for text (--help, --version): the caller answers
    // them before it connects to any display.
    static bool asksForTextOnly(const QStringList &arguments);
};

} // namespace pelorin
