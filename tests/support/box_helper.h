// Answering the message boxes a test provokes: they run nested event loops, so the answers come
// from a timer that fires inside those loops.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "tests/support/pump.h"

// The open (visible) message box, or nullptr.
QMessageBox* OpenMessageBox();

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QWidget* owner;
    QString defaultButton;
};

class BoxAnswerer {
  public:
    using Answer = std::function<void(QMessageBox*)>;

    BoxAnswerer();
    // The next box that opens gets this answer; boxes beyond the queued answers stay open.
    BoxAnswerer& Then(Answer answer);
    BoxAnswerer& ThenClick(QMessageBox::StandardButton button);
    static void Click(QMessageBox* box, QMessageBox::StandardButton button);

    std::vector<SeenBox> seen;

  private:
    void Poll();
    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<QPointer<QMessageBox>> m_handled;
};
