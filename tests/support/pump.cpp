/*
 * Runs the Qt event loop in slices of about 10 ms, checking the condition or the clock between
 * them; a condition that already holds returns before any event is processed.
 */
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
