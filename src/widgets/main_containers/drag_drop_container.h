// The drop area: the window body below the title bar, wrapping the tile grid. Files
// dropped on it from another application (a file manager's text/uri-list) whose name ends
// in ".mp4", ".mkv" or ".avi" are added to the deck, in the order of the drop.
#pragma once

#include "models/deck_store.h"

#include <QStringList>
#include <QWidget>

namespace pelorin {

class WindowGrid;

// The extension of a path of either kind of separator: the text from the last "." of its
// last non-empty component to the end, the "." included; empty when there is none. A root
// (drive "C:\", share "\\server\share", a single leading separator) is no component, and
// "..", or a name whose only "." is its first character, has no extension.
QString pathExtension(const QString &path);

// True when the path's extension is exactly ".mp4", ".mkv" or ".avi" (case counts).
bool hasAcceptedVideoExtension(const QString &path);

class PelorinDragDropContainer : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    static const QStringList &acceptedExtensions(); // in the order they are tested

    explicit PelorinDragDropContainer(DeckStore &store, QWidget *parent = nullptr);
    ~PelorinDragDropContainer() override;

    void rebuild() override;
    WindowGrid *grid() const { return m_grid; }

    // Adds the accepted paths to the deck, in order; returns how many were added.
    int addDroppedPaths(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    DeckStore &m_store;
    WindowGrid *m_grid = nullptr;
};

} // namespace pelorin
