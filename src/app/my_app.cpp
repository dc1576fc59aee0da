// MyApp: application-wide settings, applied whatever the desktop prefers.
#include "app/my_app.h"

#include "app/my_home_page.h"
#include "app/player_keys.h"
#include "app/theme.h"
#include "widgets/app_frame/frame_button.h"
#include "widgets/app_frame/pelorin_app_bar.h"

#include <QApplication>
#include <QLayout>
#include <QLocale>
#include <QStyleFactory>

namespace pelorin {

void MyApp::setIdentity()
{
    // The display name follows the application name. Set on its own, Qt would append it to
    // every window title ("Pelorin Player! — Pelorin Player" in _NET_WM_NAME and on Wayland).
    QApplication::setApplicationName(QStringLiteral("Pelorin Player"));
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    // Names the installed desktop entry (its icon and name) to the desktop shell.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELORIN_APP_ID));
}

void MyApp::apply(QApplication &app)
{
    setIdentity();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fusion honours the palette fully on every platform, so the theme stays dark.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(theme::darkPalette());
    QFont font(theme::loadFontFamily());
    font.setPointSizeF(app.font().pointSizeF());
    QApplication::setFont(font);
}

QWidget *MyApp::buildHomePage(DeckStore &store, WindowControl &windowControl, QWidget *window)
{
    auto *page = new MyHomePage(store, windowControl, window);
    window->layout()->addWidget(page);
    new PlayerKeys(store, windowControl, page->topBar()->addButton(), window);
    return page;
}

} // namespace pelorin
