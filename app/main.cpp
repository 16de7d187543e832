#include "app/Unit1.h"
#include "core/Exception.h"
#include "ui/Application.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace {
// Answers --version before the window machinery starts, so that it works without a display.
// Anything else on the command line is left to QApplication.
void answerVersionRequest(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("incsearch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INCSEARCH_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const QCommandLineOption version = parser.addVersionOption();
    parser.parse(arguments);
    if (parser.isSet(version))
        parser.showVersion();
}
} // namespace

int main(int argc, char** argv)
{
    answerVersionRequest(argc, argv);
    TApplication Application(argc, argv);
    try {
        Application.Initialize();
        Application.CreateForm(Form1, QStringLiteral("Form1"));
        return Application.Run();
    } catch (const std::exception& error) {
        // Only a broken stored layout gets here: the window cannot exist without it.
        TApplication::HandleException(error);
        return 1;
    }
}
