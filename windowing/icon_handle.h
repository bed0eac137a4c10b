// What an icon handle (HICON) points to; internal to the layer. The icon carries both images for
// the window system to pick from; DrawIcon paints the 32 × 32 one.
#pragma once

#include <QIcon>
#include <QPixmap>

struct HICON__ {
    QIcon icon;       // every image
    QIcon smallIcon;  // the images a title bar shows, for a window given only a small icon
    QPixmap image32;
};
