// Writes icon 128's two drawn images as PNG files for the desktop's icon theme.
#include <QImage>
#include <cstdio>

#include "res/icon128.xpm.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT32.png OUT16.png\n", argv[0]);
        return 2;
    }
    bool ok = QImage(kIcon128Image32).save(argv[1], "PNG") &&
              QImage(kIcon128Image16).save(argv[2], "PNG");
    return ok ? 0 : 1;
}
