// The hand-over between starts, through the real local socket in a private folder: a start
// hands its files to the running player exactly once, even when that player's UI thread is
// busy for 5 s or two starts hand over at once; a busy player keeps its socket; the socket's
// folder must be the user's alone, and a file or symbolic link planted at the socket's or
// the lock's name is never followed; the lock is really held; a message that is malformed or
// too long is refused, and of a good one only the readable regular files are opened.
#include "platform/hand_over_message.h"
#include "platform/instance_channel.h"
#include "support/socket_exchange.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace pelorin;
using Role = InstanceChannel::Role;
using Delivery = InstanceChannel::Delivery;
using pelorin::testing::exchange;
using pelorin::testing::handOverHeader;

namespace {

// A later start's hand-over, on a thread of its own (it blocks as a start does).
// On a QThread, as a start's own main thread is: Qt's local socket retries a connection that
// a full queue refused on a timer of its thread, which only a QThread has.
std::future<Delivery> handOverLater(const QString &name, const QStringList &paths,
                                    int answerTimeoutMs = InstanceChannel::kAnswerTimeoutMs)
{
    auto promise = std::make_shared<std::promise<Delivery>>();
    std::future<Delivery> delivery = promise->get_future();
    QThread *thread = QThread::create(
        [=] { promise->set_value(InstanceChannel(name).handOver(paths, answerTimeoutMs)); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return delivery;
}

// Waits for `future` while the UI thread goes on with its events.
template<typename T> bool settle(std::future<T> &future, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        timeoutMs);
}

ino_t inodeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool isSocket(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

class TestInstanceChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir; // 0700, the user's
    QString m_clip; // a readable regular file standing for a video
    QString m_other;

    QString socketName() const { return m_dir.filePath(QStringLiteral("player")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath(QStringLiteral("clip one.mp4"));
        m_other = m_dir.filePath(QStringLiteral("clip two.mkv"));
        for (const QString &path : { m_clip, m_other }) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not really a video");
        }
    }

    void cleanup()
    {
        QFile::remove(socketName());
        QFile::remove(socketName() + QStringLiteral(".lock"));
    }

    void aStartHandsItsFilesOverOnce()
    {
        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        QSignalSpy opened(&running, &InstanceChannel::openRequested);
        QCOMPARE(InstanceChannel(socketName()).claim(), Role::OtherIsListening);
        auto delivery = handOverLater(socketName(), { m_clip, m_other });
        QVERIFY(settle(delivery));
        QCOMPARE(delivery.get(), Delivery::Delivered);
        // Taken before the answer: the signal has been emitted by then.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toStringList(), QStringList({ m_clip, m_other }));
    }

    // The running player's UI thread is blocked for 5 s: a start meanwhile waits for its
    // answer, another start's probe finds the player alive (even with its queue of
    // connections full) and leaves its socket, and the files are opened once, afterwards.
    void aBusyPlayerKeepsItsSocketAndTakesTheFilesOnce()
    {
        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        const ino_t socketInode = inodeOf(socketName());
        QSignalSpy opened(&running, &InstanceChannel::openRequested);

        auto delivery = handOverLater(socketName(), { m_clip });
        std::atomic<bool> blocked { true };
        // A QThread: Qt's socket retries on a full queue need one.
        std::pair<Role, bool> probeResult { Role::Unavailable, false };
        std::unique_ptr<QThread> probes(QThread::create([&] {
            // Fill the player's queue of waiting connections, then probe as a start does. The
            // hand-over above connects first: on a loaded machine its thread can start late,
            // and one that finds the queue already full is another case.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::vector<int> fds;
            const QByteArray path = QFile::encodeName(socketName());
            for (int i = 0; i < 200; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockaddr_un address = {};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
                if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                    ::close(fd);
                    break;
                }
                fds.push_back(fd);
            }
            const Role role = InstanceChannel(socketName()).claim();
            for (int fd : fds)
                ::close(fd);
            probeResult = { role, blocked.load() };
        }));
        probes->start();
        std::this_thread::sleep_for(std::chrono::seconds(5)); // the UI thread is busy
        blocked = false;
        QVERIFY(probes->wait(20000));
        const auto [role, whileBlocked] = probeResult;
        QVERIFY(whileBlocked);
        QCOMPARE(role, Role::OtherIsListening);
        QCOMPARE(inodeOf(socketName()), socketInode);
        QVERIFY(settle(delivery));
        QCOMPARE(delivery.get(), Delivery::Delivered);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toStringList(), QStringList { m_clip });
        QTest::qWait(200);
        QCOMPARE(opened.size(), 1);
    }

    void twoStartsAtOnceAreEachDeliveredOnce()
    {
        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        QSignalSpy opened(&running, &InstanceChannel::openRequested);
        auto first = handOverLater(socketName(), { m_clip });
        auto second = handOverLater(socketName(), { m_other });
        QVERIFY(settle(first) && settle(second));
        QCOMPARE(first.get(), Delivery::Delivered);
        QCOMPARE(second.get(), Delivery::Delivered);
        QTest::qWait(200);
        QCOMPARE(opened.size(), 2);
        QStringList all = opened.at(0).at(0).toStringList() + opened.at(1).at(0).toStringList();
        all.sort();
        QStringList expected { m_clip, m_other };
        expected.sort();
        QCOMPARE(all, expected);
    }

    // A start that got no answer in time does not open its files: the player, once free,
    // still does. One that the player dropped unanswered (it ends) opens them itself.
    void unansweredAndDroppedHandOvers()
    {
        {
            InstanceChannel running(socketName());
            QCOMPARE(running.claim(), Role::Listening);
            QSignalSpy opened(&running, &InstanceChannel::openRequested);
            auto delivery = handOverLater(socketName(), { m_clip }, 500);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // busy
            QVERIFY(settle(delivery));
            QCOMPARE(delivery.get(), Delivery::Unanswered);
            QTRY_COMPARE(opened.size(), 1);
        }
        cleanup();
        {
            InstanceChannel ending(socketName());
            QCOMPARE(ending.claim(), Role::Listening);
            QSignalSpy opened(&ending, &InstanceChannel::openRequested);
            auto delivery = handOverLater(socketName(), { m_clip });
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // sent, not yet read
            ending.close();
            QVERIFY(settle(delivery));
            QCOMPARE(delivery.get(), Delivery::NotDelivered);
            QTest::qWait(200);
            QCOMPARE(opened.size(), 0);
        }
        // Nobody listens at all.
        auto nobody = handOverLater(socketName(), { m_clip });
        QVERIFY(settle(nobody));
        QCOMPARE(nobody.get(), Delivery::NotDelivered);
    }

    // What is found at the socket's or the lock's name: a start still listens, removes only
    // the name (never what a link points to) and holds the lock.
    void plantedEntriesAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("suffix"); // "" for the socket, ".lock" for its lock
        QTest::addColumn<bool>("symlink");
        QTest::newRow("file at the socket") << QString() << false;
        QTest::newRow("symlink at the socket") << QString() << true;
        QTest::newRow("file at the lock") << QStringLiteral(".lock") << false;
        QTest::newRow("symlink at the lock") << QStringLiteral(".lock") << true;
    }
    void plantedEntriesAreNeverFollowed()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, symlink);
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        const QString planted = socketName() + suffix;
        if (symlink)
            QVERIFY(QFile::link(victim, planted));
        else
            QVERIFY(QFile::copy(victim, planted));

        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        QVERIFY(isSocket(socketName()));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        auto delivery = handOverLater(socketName(), { m_clip });
        QVERIFY(settle(delivery));
        QCOMPARE(delivery.get(), Delivery::Delivered);
    }

    void aLockHeldElsewhereIsWaitedForNotIgnored()
    {
        const QByteArray lockPath = QFile::encodeName(socketName() + QStringLiteral(".lock"));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QCOMPARE(InstanceChannel(socketName()).claim(300), Role::Unavailable);
        QVERIFY(!QFileInfo::exists(socketName()));
        ::close(fd); // released: the next start gets it
        InstanceChannel running(socketName());
        QCOMPARE(running.claim(300), Role::Listening);
    }

    // The socket's folder must be the user's alone: a folder others may enter, or a symbolic
    // link in its place, leaves the player alone (it plays, nothing is handed over).
    void theSocketsFolderMustBePrivate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("0700 folder") << QStringLiteral("private");
        QTest::newRow("made when missing") << QStringLiteral("missing");
        QTest::newRow("0755 folder") << QStringLiteral("open");
        QTest::newRow("symlink to a private folder") << QStringLiteral("symlink");
    }
    void theSocketsFolderMustBePrivate()
    {
        QFETCH(QString, kind);
        QTemporaryDir base;
        const QString target = base.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkdir(target));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString folder = base.filePath(QStringLiteral("folder"));
        if (kind == QLatin1String("private") || kind == QLatin1String("open"))
            QCOMPARE(::mkdir(QFile::encodeName(folder).constData(),
                             kind == QLatin1String("open") ? 0755 : 0700),
                     0);
        if (kind == QLatin1String("open"))
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        if (kind == QLatin1String("symlink"))
            QVERIFY(QFile::link(target, folder));
        const bool usable = kind == QLatin1String("private") || kind == QLatin1String("missing");

        InstanceChannel channel(QDir(folder).filePath(QStringLiteral("player")));
        QCOMPARE(channel.claim(300), usable ? Role::Listening : Role::Unavailable);
        if (kind == QLatin1String("missing")) {
            struct stat info = {};
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        }
        QVERIFY(QDir(target).isEmpty()); // nothing went through the link
    }

    void theTemporaryFolderFallbackIsAFolderOfTheUsers()
    {
        QTemporaryDir tmp;
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString name = InstanceChannel::defaultName();
        qputenv("TMPDIR", oldTmp);
        if (!oldRuntime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
        QCOMPARE(QFileInfo(QFileInfo(name).absolutePath()).absolutePath(),
                 QFileInfo(tmp.path()).absoluteFilePath());
        QVERIFY(QFileInfo(name).absolutePath().endsWith(QString::number(::getuid())));
        InstanceChannel channel(name);
        QCOMPARE(channel.claim(), Role::Listening);
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void messagesAreCheckedAndCapped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("accepted");
        const QByteArray clip = m_clip.toUtf8() + '\0';
        const QByteArray relative = QByteArray("clip.mp4") + '\0';
        const QByteArray badUtf8 = m_clip.toUtf8() + "\xff" + '\0';
        QByteArray many, tooMany;
        for (int i = 0; i < hand_over::kMaxPaths; ++i)
            many += clip;
        tooMany = many + clip;
        const QByteArray good = hand_over::encode({ m_clip });
        QTest::newRow("not the protocol") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
        QTest::newRow("length beyond the limit") << handOverHeader(0xFFFFFFFFu) << false;
        QTest::newRow("relative path") << handOverHeader(relative.size()) + relative << false;
        QTest::newRow("invalid UTF-8") << handOverHeader(badUtf8.size()) + badUtf8 << false;
        QTest::newRow("two messages") << good + good << false;
        QTest::newRow("1000 paths") << handOverHeader(many.size()) + many << true;
        QTest::newRow("1001 paths") << handOverHeader(tooMany.size()) + tooMany << false;
        QTest::newRow("one path") << good << true;
    }
    void messagesAreCheckedAndCapped()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, accepted);
        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        QSignalSpy opened(&running, &InstanceChannel::openRequested);
        QCOMPARE(exchange(socketName(), message),
                 accepted ? hand_over::kAccepted : hand_over::kRejected);
        QCOMPARE(opened.size(), accepted ? 1 : 0);
        QCOMPARE(hand_over::encode(QStringList(hand_over::kMaxPaths + 1, m_clip)), QByteArray());
    }

    // Of the paths of a good message, only readable regular files are opened, in order.
    void onlyReadableRegularFilesAreOpened()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("fifo.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString linkToClip = m_dir.filePath(QStringLiteral("link.mp4"));
        QVERIFY(QFile::link(m_clip, linkToClip));
        const QString linkToFolder = m_dir.filePath(QStringLiteral("folder.mp4"));
        QVERIFY(QFile::link(QDir::rootPath(), linkToFolder));
        const QStringList sent { QStringLiteral("/"),
                                 m_other,
                                 QStringLiteral("/dev/null"),
                                 fifo,
                                 m_dir.filePath(QStringLiteral("missing.mp4")),
                                 linkToClip,
                                 linkToFolder };
        QCOMPARE(hand_over::openableFiles(sent), QStringList({ m_other, linkToClip }));

        InstanceChannel running(socketName());
        QCOMPARE(running.claim(), Role::Listening);
        QSignalSpy opened(&running, &InstanceChannel::openRequested);
        auto delivery = handOverLater(socketName(), sent);
        QVERIFY(settle(delivery));
        QCOMPARE(delivery.get(), Delivery::Delivered);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toStringList(), QStringList({ m_other, linkToClip }));
        if (::getuid() != 0) { // root reads every file
            QVERIFY(QFile::setPermissions(m_other, QFile::WriteOwner));
            QCOMPARE(hand_over::openableFiles({ m_other }), QStringList());
            QVERIFY(QFile::setPermissions(m_other, QFile::ReadOwner | QFile::WriteOwner));
        }
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instance_channel.moc"
