#pragma once

#include <QApplication>

// The QApplication the program runs on: an exception that still reaches Qt's event dispatch
// is handed to TApplication::HandleException instead of ending the program.
class TGuardedApplication : public QApplication {
    Q_OBJECT

public:
    TGuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
