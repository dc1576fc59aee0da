// The overlay's icons, drawn with QPainter paths in white on a 24-unit design grid that is
// scaled to the box they are given. No icon files: every shape is built here.
#pragma once

#include <QRectF>

class QPainter;

namespace pelorin::overlay_icons {

// Which speaker the volume button shows for a reported volume.
enum class VolumeIcon { Muted, Soft, Loud };

// Crossed out at 0 (or below), soft above 0 up to and including 0.5, loud above 0.5.
VolumeIcon volumeIconFor(double volume);

// The play/pause symbol at `progress`: 0 is the play triangle, 1 the two pause bars, values
// in between morph one into the other.
void paintPlayPause(QPainter &painter, const QRectF &box, double progress);

// A circular arrow marked 10, turning back (anticlockwise) or forward (clockwise).
void paintJump(QPainter &painter, const QRectF &box, bool forward);

void paintVolume(QPainter &painter, const QRectF &box, VolumeIcon icon);

// A loudspeaker cabinet: the device-menu button.
void paintSpeaker(QPainter &painter, const QRectF &box);

} // namespace pelorin::overlay_icons
