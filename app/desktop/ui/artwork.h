// The program's pictures, each a PNG in the resources under ":/png/<id>.png" (id as the
// window layouts name it: 128 the icon, 195 the splash, 251-253 the status dots, ...).
#pragma once

#include <QImage>
#include <QString>

namespace vantric::desktop::ui {

// Registers the resources (they live in a static library). ApplyTheme calls it; safe to repeat.
void LoadArtwork();
// ":/png/<id>.png".
QString ArtworkPath(int id);
// The decoded picture; a null image when there is no picture with that id.
QImage ArtworkImage(int id);

}  // namespace vantric::desktop::ui
