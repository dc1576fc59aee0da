// Pelorin Player's entry point: the command line, the hand-over to a player already
// running on this display, then the start-up sequence and the loop.
#include "app/command_line.h"
#include "app/my_app.h"
#include "app/pelorin_application.h"
#include "platform/hand_over_message.h"
#include "platform/instance_channel.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    using pelorin::CommandLine;
    pelorin::MyApp::setIdentity();
    // --help and --version answer without a display.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    if (CommandLine::asksForTextOnly(rawArguments)) {
        QCoreApplication core(argc, argv);
        std::fputs(qPrintable(CommandLine::parse(core.arguments(), QDir::currentPath()).text),
                   stdout);
        return 0;
    }

    QApplication app(argc, argv);
    const CommandLine::Request request = CommandLine::parse(app.arguments(), QDir::currentPath());
    if (request.action != CommandLine::Action::Open) {
        const bool failed = request.action == CommandLine::Action::Fail;
        std::fputs(qPrintable(request.text + (failed ? QStringLiteral("\n") : QString())),
                   failed ? stderr : stdout);
        return failed ? 1 : 0;
    }
    for (const QString &skipped : request.skipped)
        std::fprintf(stderr, "pelorin-player: %s\n", qPrintable(skipped));

    // Files go to the player already running on this display, if there is one. They are
    // opened exactly once: here only when no player will ever read them.
    using Channel = pelorin::InstanceChannel;
    Channel channel;
    Channel::Role role = channel.claim();
    const bool fitsOneMessage = !pelorin::hand_over::encode(request.files).isEmpty();
    for (int attempt = 0; attempt < 3 && role == Channel::Role::OtherIsListening && fitsOneMessage;
         ++attempt) {
        switch (channel.handOver(request.files)) {
        case Channel::Delivery::Delivered:
            return 0;
        case Channel::Delivery::Unanswered:
            std::fputs("pelorin-player: the running player has not answered yet; it opens the "
                       "files when it can\n",
                       stderr);
            return 1;
        case Channel::Delivery::NotDelivered:
            role = channel.claim(); // that player has gone or is ending: this start takes over
            break;
        }
    }

    pelorin::TerminationSignals::quitOnTermination(&app);
    pelorin::PelorinApplication pelorin(app);
    if (!pelorin.startUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(pelorin.error()));
        channel.close(); // a player that cannot play takes no files
    }
    pelorin.openFiles(request.files);
    QObject::connect(&channel, &pelorin::InstanceChannel::openRequested, &app,
                     [&pelorin](const QStringList &paths) {
                         pelorin.openFiles(paths);
                         pelorin.bringToFront();
                     });
    const int code = app.exec();
    channel.close(); // later starts open their own window while this one shuts down
    return code;
}
