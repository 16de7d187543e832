#include "ui/Application.h"

#include "core/EAbort.h"
#include "core/Exception.h"
#include "data/DatabaseRegistry.h"
#include "ui/GuardedApplication.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace {
TApplication* instance = nullptr;

TApplication::ErrorSink& errorSink()
{
    static TApplication::ErrorSink sink;
    return sink;
}

// A library's own text (libpq's) indents its lines with tabs and ends in a line end, which a
// message box shows as gaps: each line is shown from its first word, and the text ends with
// its last.
QString shown(const QString& message)
{
    QStringList lines = message.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed().replace(u'\t', u' ');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

QString messageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return shown(own->Message());
    return shown(QString::fromLocal8Bit(error.what()));
}
} // namespace

TApplication::TApplication(int& argc, char** argv)
{
    if (!QApplication::instance())
        ownedApplication_ = std::make_unique<TGuardedApplication>(argc, argv);
    instance = this;
}

TApplication::TApplication()
{
    if (!qobject_cast<QApplication*>(QApplication::instance()))
        throw Exception(tr("The application object needs a running QApplication"));
    instance = this;
}

TApplication::~TApplication()
{
    DestroyForms();
    if (instance == this)
        instance = nullptr;
}

TApplication* TApplication::Instance()
{
    return instance;
}

void TApplication::Describe()
{
    QCoreApplication::setApplicationName(QStringLiteral("incsearch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INCSEARCH_VERSION));
    // Qt's own texts (dialog buttons, the help's standard lines) first, then ours.
    const QLocale locale = QLocale::system();
    InstallTranslator(locale, QStringLiteral("qtbase"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    InstallTranslator(locale, QStringLiteral("incsearch"), QStringLiteral(":/i18n"));
}

void TApplication::Initialize()
{
    Describe();
}

int TApplication::Run()
{
    if (!mainForm_)
        throw Exception(tr("The application has no main form to run"));
    mainForm_->show();
    const int exitCode = QApplication::exec();
    // The data access started after the window machinery, so it shuts down first: every open
    // table is closed before any form (and its OnDestroy) goes.
    DatabaseRegistry::Instance().CloseAll();
    DestroyForms();
    return exitCode;
}

void TApplication::HandleException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    const QString message = messageOf(error);
    if (const ErrorSink& sink = errorSink()) {
        sink(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("incsearch"), message);
}

void TApplication::SetErrorSink(ErrorSink sink)
{
    errorSink() = std::move(sink);
}

void TApplication::Guard(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        HandleException(Exception(tr("An unknown error occurred")));
    }
}

void TApplication::InstallTranslator(const QLocale& locale, const QString& name,
                                     const QString& folder)
{
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator.release());
}

void TApplication::FormDeleter::operator()(TForm* form) const
{
    form->Destroy();
    delete form;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_) {
        mainForm_ = form.get();
        QObject::connect(mainForm_, &TForm::Closed, QApplication::instance(), &QApplication::quit);
    }
    forms_.emplace_back(form.release());
}

void TApplication::DestroyForms()
{
    // Latest first, so the main form, created first, goes last.
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
}
