#include "app/Unit1.h"
#include "core/Exception.h"
#include "ui/Application.h"

int main(int argc, char** argv)
{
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
