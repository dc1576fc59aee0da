// Palette mapping and font loading of the dark theme.
#include "app/theme.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace pelorin::theme {

// Roles not named here keep what a default-constructed QPalette gives them.
QPalette darkPalette()
{
    const ColorScheme &s = darkColorScheme();
    QPalette p;
    // All three groups get the same colours, so a window that loses focus looks unchanged.
    for (QPalette::ColorGroup group :
         { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(group, QPalette::Window, s.background);
        p.setColor(group, QPalette::Base, s.background);
        p.setColor(group, QPalette::AlternateBase, s.background);
        p.setColor(group, QPalette::WindowText, s.onSurface);
        p.setColor(group, QPalette::Text, s.onSurface);
        p.setColor(group, QPalette::PlaceholderText, s.onBackground);
        p.setColor(group, QPalette::Button, s.surface);
        p.setColor(group, QPalette::ButtonText, s.onSurface);
        p.setColor(group, QPalette::BrightText, s.error);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::Link, s.secondary);
        p.setColor(group, QPalette::LinkVisited, s.onSecondary);
        p.setColor(group, QPalette::ToolTipBase, s.primary);
        p.setColor(group, QPalette::ToolTipText, Qt::black);
    }
    // This must follow the loop, which also writes the Disabled group and would overwrite these
    // dimmer text colours.
    p.setColor(QPalette::Disabled, QPalette::WindowText, s.onBackground);
    p.setColor(QPalette::Disabled, QPalette::Text, s.onBackground);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, s.onBackground);
    return p;
}

// Needs a running QGuiApplication, since Qt's font database depends on it. With no font files the
// loop runs zero times and the system family is returned.
QString loadFontFamily()
{
    bool loaded = false;
    QDirIterator it(QStringLiteral(":/fonts"), { QStringLiteral("*.ttf") });
    while (it.hasNext()) {
        // addApplicationFont returns -1 on failure; one face that loads is enough.
        if (QFontDatabase::addApplicationFont(it.next()) >= 0)
            loaded = true;
    }
    // A loaded file may carry another family name, so the database is asked too. An installed copy
    // alone does not count: `loaded` must also be true.
    if (loaded && QFontDatabase::families().contains(QLatin1String(kFontFamily)))
        return QString::fromLatin1(kFontFamily);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace pelorin::theme
