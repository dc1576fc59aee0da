// The application object: title, the always-dark theme, the font, the one locale, and
// the home page as its content.
#pragma once

class QApplication;
class QWidget;

namespace pelorin {

class DeckStore;
class WindowControl;

class MyApp
{
public:
    // The application's name, version and desktop entry; needs no application object.
    static void setIdentity();
    // Applies the title, theme, font and locale to the running application.
    static void apply(QApplication &app);
    // Builds the home page into `window` (the already shown main window), with the player
    // keys on the window.
    static QWidget *buildHomePage(DeckStore &store, WindowControl &windowControl, QWidget *window);
};

} // namespace pelorin
