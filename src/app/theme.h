// The application's fixed dark theme: its colour scheme, the accents the views share,
// and how the scheme maps onto Qt's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace pelorin::theme {

// The dark colour scheme, all fully opaque.
struct ColorScheme
{
    QColor primary { 0xF1, 0xF2, 0xF3 };
    QColor onPrimary { Qt::white };
    QColor secondary { 0x17, 0x00, 0x62 };
    QColor onSecondary { 0x50, 0xAE, 0x41 };
    QColor error { 0xF3, 0x24, 0x24 };
    QColor onError { 0xF3, 0x24, 0x24 };
    QColor background { 0x12, 0x12, 0x12 };
    QColor onBackground { 0x50, 0x50, 0x50 };
    QColor surface { 0x55, 0x5F, 0x0D };
    QColor onSurface { 0x54, 0xB4, 0x35 };
};

inline const ColorScheme &darkColorScheme()
{
    static const ColorScheme scheme;
    return scheme;
}

// The green accent of the window frame and the tile controls.
inline QColor accentGreen()
{
    return QColor::fromRgba(0xFF0DAC20);
}

inline constexpr const char *kFontFamily = "Nunito";

// Background roles take `background`; text takes `onSurface` (the default text colour of
// a dark material theme); selection takes `primary`/`onPrimary`; tooltips invert them.
QPalette darkPalette();

// Loads the embedded Nunito faces; returns the family to use ("Nunito", or the system's
// sans family when the faces could not be embedded at build time).
QString loadFontFamily();

} // namespace pelorin::theme
