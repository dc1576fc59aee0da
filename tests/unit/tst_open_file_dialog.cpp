// The portable open-file dialog on its own: what the user is offered (any existing files,
// several at once, no owner, non-modal), what comes back on accept and on cancel, several
// dialogs at once answering in closing order, and dialogs still open when it goes away.
#include "platform/open_file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin;

namespace {

QList<QFileDialog *> openDialogs()
{
    QList<QFileDialog *> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            dialogs << d;
    }
    return dialogs;
}

} // namespace

class TestOpenFileDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    void offersAnyExistingFilesWithoutOwner()
    {
        const QString cwd = QDir::currentPath();
        SystemOpenFileDialog system;
        system.requestFiles([](const QStringList &) {});
        QTRY_COMPARE(openDialogs().size(), 1);
        QFileDialog *dialog = openDialogs().first();
        QCOMPARE(dialog->parentWidget(), nullptr);
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), QStringList { QStringLiteral("All Files (*)") });
        QVERIFY(!dialog->testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(QDir::currentPath(), cwd);
    }

    void acceptCancelAndClosingOrder()
    {
        const QString text = file(QStringLiteral("notes.txt"));
        const QString video = file(QStringLiteral("CLIP.MP4"));
        QList<QStringList> answers;
        SystemOpenFileDialog system;
        for (int i = 0; i < 3; ++i)
            system.requestFiles([&](const QStringList &paths) { answers << paths; });
        QTRY_COMPARE(openDialogs().size(), 3);
        QVERIFY(answers.isEmpty()); // nothing until a dialog closes

        // Each dialog answers when it closes, in closing order; a cancel answers nothing.
        const QList<QFileDialog *> dialogs = openDialogs();
        auto choose = [&](QFileDialog *dialog, const QString &name) {
            dialog->setDirectory(m_dir.path());
            dialog->selectFile(name);
            static_cast<QDialog *>(dialog)->accept();
        };
        choose(dialogs[2], QStringLiteral("CLIP.MP4"));
        dialogs[1]->reject();
        choose(dialogs[0], QStringLiteral("notes.txt"));
        QCOMPARE(answers, QList<QStringList>({ { video }, {}, { text } }));
        QTRY_COMPARE(openDialogs().size(), 0);
    }

    void dialogsStillOpenGoAwayUnanswered()
    {
        int calls = 0;
        {
            SystemOpenFileDialog system;
            system.requestFiles([&](const QStringList &) { ++calls; });
            system.requestFiles([&](const QStringList &) { ++calls; });
            QTRY_COMPARE(openDialogs().size(), 2);
        }
        QCOMPARE(openDialogs().size(), 0);
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestOpenFileDialog)
#include "tst_open_file_dialog.moc"
