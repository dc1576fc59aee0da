// The application's fixed dark theme: how its colour scheme (ui_kit/theme_tokens.h) maps
// onto Qt's palette, and its font.
#pragma once

#include "ui_kit/theme_tokens.h"

#include <QPalette>
#include <QString>

namespace pelorin::theme {

// Background roles take `background`; text takes `onSurface` (the default text colour of
// a dark material theme); selection takes `primary`/`onPrimary`; tooltips invert them.
QPalette darkPalette();

// Loads the embedded Nunito faces; returns the family to use ("Nunito", or the system's
// sans family when the faces could not be embedded at build time).
QString loadFontFamily();

} // namespace pelorin::theme
