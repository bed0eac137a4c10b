// The floor under the program's cost per arriving installer: bare Qt dialogs shaped like its
// install prompt (the same client size, control kinds and places at the same font, the same style
// and owner), made and shown one per turn of the event loop until each has painted. Plain Qt and
// none of the program's code, so what it costs is what any Qt window of that shape costs here.
//
//   many_small_floor [dialogs, default 100]
//
// Prints one line: "<cpu ms> <wall ms>" per dialog, from the first one made to the last one
// painted; the main thread's CPU only.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double Clock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Dialog units to pixels at a font, as dialog templates are laid out.
struct Units {
    int averageWidth;
    int height;
    int X(int x) const { return (x * averageWidth * 2 + 4) / 8; }
    int Y(int y) const { return (y * height * 2 + 8) / 16; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
};

Units UnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

// Counts the first paint of each dialog.
class PaintCount : public QObject {
  public:
    int painted = 0;
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && target->property("counted").isNull()) {
            target->setProperty("counted", true);
            ++painted;
        }
        return false;
    }
};

// The prompt's shape: a one-line list with a frame, two push buttons and "or" between them.
QDialog* MakeDialog(QWidget* owner, const Units& units, const QFont& font, int n) {
    auto* dialog = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Plumwick message: Installer Ready"));
    dialog->setFont(font);
    dialog->setFixedSize(units.X(207), units.Y(46));
    auto* list = new QListWidget(dialog);
    list->setGeometry(units.Rect(7, 7, 193, 16));
    list->setFrameShape(QFrame::Box);
    list->setFrameShadow(QFrame::Plain);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
    list->addItem(QStringLiteral("Small Game %1").arg(n));
    auto* install = new QPushButton(QStringLiteral("Install now!"), dialog);
    install->setGeometry(units.Rect(7, 25, 96, 15));
    auto* skip = new QPushButton(QStringLiteral("Skip Install"), dialog);
    skip->setGeometry(units.Rect(147, 25, 53, 15));
    auto* label = new QLabel(QStringLiteral("or"), dialog);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(units.Rect(121, 30, 8, 10));
    const QRect area = dialog->screen()->availableGeometry();
    dialog->move(area.center() - dialog->rect().center());
    install->setFocus(Qt::TabFocusReason);
    return dialog;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 100;
    QApplication app(argc, argv);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const Units units = UnitsOf(font);

    // An owner in place of the main window, up and painted before the first dialog.
    QWidget owner;
    owner.setFixedSize(units.X(320), units.Y(151));
    owner.show();
    PaintCount paints;
    owner.installEventFilter(&paints);
    while (paints.painted < 1) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    paints.painted = 0;

    std::vector<QDialog*> dialogs;
    const double cpuStart = Clock(CLOCK_THREAD_CPUTIME_ID);
    const double wallStart = Clock(CLOCK_MONOTONIC);
    std::function<void()> next = [&] {
        QDialog* dialog = MakeDialog(&owner, units, font, static_cast<int>(dialogs.size()));
        dialog->installEventFilter(&paints);
        dialog->show();
        dialogs.push_back(dialog);
        if (static_cast<int>(dialogs.size()) < count) {
            QTimer::singleShot(0, next);
        }
    };
    QTimer::singleShot(0, next);
    while (paints.painted < count) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double cpu = Clock(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double wall = Clock(CLOCK_MONOTONIC) - wallStart;
    std::printf("%.3f %.3f\n", cpu * 1e3 / count, wall * 1e3 / count);
    return 0;
}
