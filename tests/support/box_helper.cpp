/*
 * Lets a test queue answers for message boxes before they open. Each timer tick looks for a
 * visible box; one not yet handled is recorded in `seen` and given the oldest queued answer. With
 * no answer queued, a box is neither recorded nor touched.
 */
#include "tests/support/box_helper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

QMessageBox* OpenMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

BoxAnswerer::BoxAnswerer() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

BoxAnswerer& BoxAnswerer::Then(Answer answer) {
    m_answers.push_back(std::move(answer));
    return *this;
}

BoxAnswerer& BoxAnswerer::ThenClick(QMessageBox::StandardButton button) {
    return Then([button](QMessageBox* box) { Click(box, button); });
}

void BoxAnswerer::Click(QMessageBox* box, QMessageBox::StandardButton button) {
    // A box without that button is left open.
    if (QAbstractButton* target = box->button(button)) {
        target->click();
    }
}

void BoxAnswerer::Poll() {
    QMessageBox* box = OpenMessageBox();
    if (box == nullptr || m_answers.empty()) {
        return;
    }
    // A box can stay visible after its answer and must not use up a second one. A QPointer turns
    // null when its box is deleted, so a new box at the same address still counts as new.
    for (const auto& handled : m_handled) {
        if (handled == box) {
            return;
        }
    }
    m_handled.emplace_back(box);
    QAbstractButton* defaultButton = box->defaultButton();
    seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                    defaultButton != nullptr ? defaultButton->text() : QString()});
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    m_timer.stop();  // the answer may pump events itself
    answer(box);
    m_timer.start();
}
