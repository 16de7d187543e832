#pragma once

#include "ui/Form.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QLocale;

// The application object: owns the QApplication and the forms, runs the event loop and shows
// the errors that leave an event handler. One exists at a time.
class TApplication {
    Q_DECLARE_TR_FUNCTIONS(TApplication)

public:
    using ErrorSink = std::function<void(const QString& message)>;

    // Creates the program's guarded QApplication, or runs over the QApplication that already
    // exists (a test's), which it then leaves alone.
    TApplication(int& argc, char** argv);
    // Runs over the existing QApplication; raises Exception when there is none.
    TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    // Destroys the forms still alive, each running its OnDestroy first.
    ~TApplication();

    // The live application object, or nullptr.
    static TApplication* Instance();

    // Names the program and its version, and installs Qt's translations and ours for the
    // system locale (English, the language of the sources, where there is none), for any kind
    // of application object: the command line's help and version need no window.
    static void Describe();
    // Describes the program; nothing else needs setting up before the first form.
    void Initialize();

    // Constructs a form of class F named `name`, builds it from its stored layout (which must
    // name the form the same) and runs its OnCreate; the first form created becomes the main
    // form. A broken layout raises Exception and leaves `reference` untouched.
    template <class F> void CreateForm(F*& reference, const QString& name)
    {
        auto form = std::make_unique<F>();
        form->setObjectName(name);
        form->Construct();
        reference = form.get();
        AdoptForm(std::move(form));
    }

    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the event loop until it closes; then shuts the data access
    // down and destroys the forms. Returns the loop's exit code.
    int Run();

    // Shows an error's message in a critical message box titled "incsearch", or hands it to
    // the error sink; an EAbort shows nothing. Never throws.
    static void HandleException(const std::exception& error);
    // Replaces the message box with `sink` (tests); an empty sink restores the box.
    static void SetErrorSink(ErrorSink sink);
    // Runs `step` where Qt called us: whatever it raises goes to HandleException.
    static void Guard(const std::function<void()>& step);

private:
    struct FormDeleter {
        void operator()(TForm* form) const;
    };
    using FormPointer = std::unique_ptr<TForm, FormDeleter>;

    // The translation `name` for `locale` from `folder`, owned by the application object.
    static void InstallTranslator(const QLocale& locale, const QString& name,
                                  const QString& folder);
    void AdoptForm(std::unique_ptr<TForm> form);
    void DestroyForms();

    std::unique_ptr<QApplication> ownedApplication_;
    std::vector<FormPointer> forms_;
    TForm* mainForm_ = nullptr;
};
