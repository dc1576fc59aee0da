// Parsing of the command line with Qt's QCommandLineParser.
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pelorin {

namespace {

// Sorts a command line into one of four actions, checking in a fixed order: parse error, help,
// version, then files to open. Each of the first three returns at once, so paths are looked up on
// disk only for a request to open. A fresh parser is built per call, and nothing is kept between
// calls.
struct Parser
{
    QCommandLineParser parser;
    // Declared after `parser`: members are initialised in order, and these two call into it.
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    Parser()
    {
        parser.setApplicationDescription(
            QCoreApplication::translate("CommandLine",
                                        "Plays many videos at once, each in its "
                                        "own tile of one window."));
        parser.addPositionalArgument(
            QStringLiteral("files"),
            QCoreApplication::translate("CommandLine",
                                        "Videos to open, in order. When a player already runs "
                                        "on this display they open in its window."),
            QStringLiteral("[FILE...]"));
    }
};

} // namespace

CommandLine::Request CommandLine::parse(const QStringList &arguments,
                                        const QString &workingDirectory)
{
    Parser p;
    Request request;
    // An unknown option ends here even beside --help, so that mix gives Fail.
    if (!p.parser.parse(arguments)) {
        request.action = Action::Fail;
        request.text = p.parser.errorText();
        return request;
    }
    // --help-all is asked for by name because `help` doesn't cover it.
    if (p.parser.isSet(p.help) || p.parser.isSet(QStringLiteral("help-all"))) {
        request.action = Action::ShowHelp;
        request.text = p.parser.helpText();
        return request;
    }
    if (p.parser.isSet(p.version)) {
        request.action = Action::ShowVersion;
        request.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                     QCoreApplication::applicationVersion());
        return request;
    }
    const QDir base(workingDirectory);
    for (const QString &given : p.parser.positionalArguments()) {
        // With base /home/a, b.mkv becomes /home/a/b.mkv, while an absolute path keeps its own
        // root. An empty argument is kept from resolving to the folder itself.
        const QFileInfo info(given.isEmpty() ? QString() : base.absoluteFilePath(given));
        if (given.isEmpty() || !info.exists())
            request.skipped << QStringLiteral("%1: no such file").arg(given);
        else if (info.isDir())
            request.skipped << QStringLiteral("%1: is a folder").arg(given);
        else
            request.files << info.absoluteFilePath();
    }
    return request;
}

bool CommandLine::asksForTextOnly(const QStringList &arguments)
{
    // The folder affects only the file lists, not the action read here.
    const Action action = parse(arguments, QDir::currentPath()).action;
    return action == Action::ShowHelp || action == Action::ShowVersion;
}

} // namespace pelorin
