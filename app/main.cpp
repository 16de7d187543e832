#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "core/Exception.h"
#include "ui/Application.h"

#include <cstdio>

namespace {
int answer(const CommandLine& commandLine)
{
    std::FILE* stream = commandLine.ExitCode() == 0 ? stdout : stderr;
    std::fputs(commandLine.Answer().toLocal8Bit().constData(), stream);
    return commandLine.ExitCode();
}
} // namespace

int main(int argc, char** argv)
{
    // Help and version come before any window machinery, so they work without a display.
    if (CommandLine::AsksForText(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        TApplication::Describe();
        return answer(CommandLine(QCoreApplication::arguments()));
    }
    TApplication Application(argc, argv);
    try {
        Application.Initialize();
        const CommandLine commandLine(QCoreApplication::arguments());
        if (!commandLine.Answer().isEmpty())
            return answer(commandLine);
        commandLine.Apply();
        Application.CreateForm(Form1, QStringLiteral("Form1"));
        return Application.Run();
    } catch (const std::exception& error) {
        // Only a broken stored layout gets here: the window cannot exist without it.
        TApplication::HandleException(error);
        return 1;
    }
}
