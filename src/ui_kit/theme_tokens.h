// The dark theme's tokens: its colour scheme, the accent the views share and the font
// family. A leaf: media/ and widgets/ include it; how the scheme becomes Qt's palette and
// how the font is loaded stay with the application (app/theme.h).
#pragma once

#include <QColor>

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

} // namespace pelorin::theme
