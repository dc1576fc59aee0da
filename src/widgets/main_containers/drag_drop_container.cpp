// Drop area: Qt's drag and drop feeds the deck. UI thread only.
#include "widgets/main_containers/drag_drop_container.h"

#include "widgets/main_containers/window_grid.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace pelorin {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// Length of the path's root, 0 when it has none.
qsizetype rootLength(const QString &path)
{
    const qsizetype n = path.size();
    // A drive: a letter, a colon and a separator.
    if (n >= 3 && path[0].isLetter() && path[1] == QLatin1Char(':') && isSeparator(path[2]))
        return 3;
    // A network share: two backslashes, a server name, a backslash and a share name.
    if (n >= 5 && path[0] == QLatin1Char('\\') && path[1] == QLatin1Char('\\')) {
        qsizetype i = 2;
        while (i < n && !isSeparator(path[i]))
            ++i;
        const bool hasServer = i > 2;
        if (hasServer && i < n && path[i] == QLatin1Char('\\')) {
            qsizetype j = i + 1;
            while (j < n && !isSeparator(path[j]))
                ++j;
            if (j > i + 1)
                return j;
        }
    }
    // A single leading separator.
    if (n >= 1 && isSeparator(path[0]))
        return 1;
    return 0;
}

} // namespace

QString pathExtension(const QString &path)
{
    const qsizetype start = rootLength(path);
    // The last non-empty component after the root: trailing separators do not count.
    qsizetype end = path.size();
    while (end > start && isSeparator(path[end - 1]))
        --end;
    qsizetype begin = end;
    while (begin > start && !isSeparator(path[begin - 1]))
        --begin;
    if (begin == end)
        return QString();
    const QStringView component = QStringView(path).mid(begin, end - begin);
    if (component == QLatin1String(".."))
        return QString();
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return component.mid(dot).toString();
}

bool hasAcceptedVideoExtension(const QString &path)
{
    const QString extension = pathExtension(path);
    if (extension.isEmpty())
        return false;
    for (const QString &accepted : PelorinDragDropContainer::acceptedExtensions()) {
        if (extension == accepted) // exact and with case: ".MP4" is not ".mp4"
            return true;
    }
    return false;
}

const QStringList &PelorinDragDropContainer::acceptedExtensions()
{
    static const QStringList extensions { QStringLiteral(".mp4"), QStringLiteral(".mkv"),
                                          QStringLiteral(".avi") };
    return extensions;
}

PelorinDragDropContainer::PelorinDragDropContainer(DeckStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_store.read(this);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_grid = new WindowGrid(store, this);
    layout->addWidget(m_grid);
}

PelorinDragDropContainer::~PelorinDragDropContainer()
{
    m_store.unsubscribe(this);
}

void PelorinDragDropContainer::rebuild()
{
    // The grid inside observes the deck itself; the drop target stays as it is.
    m_store.read(this);
}

int PelorinDragDropContainer::addDroppedPaths(const QStringList &paths)
{
    VideoDeck &deck = m_store.read(this);
    int added = 0;
    for (const QString &path : paths) {
        if (!hasAcceptedVideoExtension(path))
            continue; // skipped silently
        deck.add(VideoItem { path, 0 });
        ++added;
    }
    return added;
}

// Drags are taken only when they carry URLs; nothing on screen changes while files are
// dragged over the area.
void PelorinDragDropContainer::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PelorinDragDropContainer::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls()
        && rect().contains(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PelorinDragDropContainer::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void PelorinDragDropContainer::dropEvent(QDropEvent *event)
{
    // Only a release inside the area counts; its position is in this widget's coordinates.
    if (!event->mimeData() || !event->mimeData()->hasUrls()
        || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // The path in the system's own form: C:\Videos\clip.mp4 on Windows, where Qt gives
        // forward slashes; unchanged elsewhere. Non-local URLs have no path and are skipped.
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    addDroppedPaths(paths);
    event->acceptProposedAction();
}

} // namespace pelorin
