// The player's keys, as desktop players have them: Space pauses every playing tile (or
// plays them all when none plays), Left/Right jump every tile 10 s, M mutes or unmutes
// every tile, R turns loop on or off for every tile, L locks every tile to one clock, A aligns
// every tile by its sound to the tile under the pointer (else the first tile), '.' and ','
// step the tile under the pointer (else every paused tile) one picture forward or back, V and
// B choose the next subtitle track (Off among them) and sound track of the tile under the
// pointer, F11
// and F toggle full screen, Esc stops an alignment on its way, else takes a focused tile back
// to the grid, else leaves full screen, 0 sets a focused tile's zoom back to 1x (every tile's
// while locked), '[' and ']' halve and double every tile's speed and Backspace sets it back
// to 1x, Alt+'.' and Alt+',' move the locked tile under the pointer one picture later or
// earlier against its group, S saves a picture of every tile and of the grid, Ctrl+O opens the add
// dialog, Ctrl+Q quits. They act only on keys that nothing in the window took first: a focused
// slider (clicked or tabbed to) keeps its own keys and an open menu or dialog takes every key.
// Every tile is commanded through the tiles' commands (TileCommands), by the same rules as its own
// controls. UI thread only.
#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace pelorin {

class TileCommands;
class DeckStore;
class MediaPlayer;
class MediaView;
class WindowControl;

class PlayerKeys : public QObject
{
    Q_OBJECT
public:
    // Watches the keys that reach `window`; `addButton` is the title bar's add button.
    PlayerKeys(DeckStore &store, WindowControl &windowControl, QAbstractButton *addButton,
               QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handle(const QKeyEvent &event);
    TileCommands &commands() const;
    void step(int frames);
    void saveSnapshots();
    MediaView *viewUnderPointer() const;
    MediaPlayer *playerUnderPointer() const;

    DeckStore &m_store;
    WindowControl &m_windowControl;
    QAbstractButton *m_addButton = nullptr;
    QWidget *m_window = nullptr;
};

} // namespace pelorin
