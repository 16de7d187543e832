#include "MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

void MainWindow::Deleter::operator()(TForm1* form) const
{
    form->Destroy();
    delete form;
}

MainWindow::Pointer MainWindow::Create()
{
    Pointer form = Show();
    AwaitOpening(*form);
    return form;
}

MainWindow::Pointer MainWindow::Show()
{
    Pointer form(new TForm1);
    form->setObjectName("Form1");
    form->Construct();
    form->show();
    form->activateWindow();
    form->DBGrid1->setFocus();
    return form;
}

void MainWindow::AwaitOpenings()
{
    // Awaiting turns the event loop, which may delete other windows (a closed dialog).
    QList<QPointer<TForm1>> forms;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TForm1*>(widget))
            forms << form;
    }
    for (const QPointer<TForm1>& form : forms) {
        if (form)
            AwaitOpening(*form);
    }
}

void MainWindow::AwaitOpening(TForm1& form)
{
    while (form.Table1->State() == TDataSetState::Opening)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // What the end of the opening queued for the window, its status line's notice say.
    QCoreApplication::processEvents();
}

void MainWindow::Click(TForm1& form)
{
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
}

void MainWindow::Type(TForm1& form, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, form.DBGrid1, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
}
