#pragma once

#include "app/Unit1.h"

#include <QString>

#include <memory>

// The program's window for a test: made and shown as the program makes it, its grid focused,
// and destroyed the way the application destroys its forms (OnDestroy first).
class MainWindow {
public:
    struct Deleter {
        void operator()(TForm1* form) const;
    };
    using Pointer = std::unique_ptr<TForm1, Deleter>;

    // Once its table has opened, or failed to.
    static Pointer Create();
    // At once, while its table may still be opening.
    static Pointer Show();
    // Turns the event loop until the window's table is no longer opening.
    static void AwaitOpening(TForm1& form);
    // The same for every window of the program.
    static void AwaitOpenings();
    // Clicks "Search Active" with the mouse.
    static void Click(TForm1& form);
    // Types `text` into the window's grid at one moment, one key event per character.
    static void Type(TForm1& form, const QString& text);
};
