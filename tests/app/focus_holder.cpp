// Another application on the test's display: a window with a line edit that has the keyboard
// focus, writing all it was typed (Enter as a line break) to the file named by its argument.
#include <QApplication>
#include <QFile>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QString typed;
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Focus Holder"));
    auto save = [&] {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write((typed + edit.text()).toUtf8());
        }
    };
    QObject::connect(&edit, &QLineEdit::textChanged, save);
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        typed += edit.text() + QLatin1Char('\n');
        edit.clear();
        save();
    });
    edit.resize(400, 60);
    edit.show();
    edit.activateWindow();
    return app.exec();
}
