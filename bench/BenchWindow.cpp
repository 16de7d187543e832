/*
 * Sets up the alias file that the program's tables open through, then creates and shows the main
 * form for a benchmark to drive. Both alias functions rewrite the same aliases.ini in one
 * temporary folder, so the latest call decides what DBDEMOS means, and it has to come before the
 * window is constructed.
 */
#include "bench/BenchWindow.h"

#include "app/Unit1.h"
#include "core/Exception.h"
#include "ui/DBGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

const QString BenchWindow::BenchAlias = QStringLiteral("BENCH");

namespace {
QDir aliasFolder()
{
    // Static, so every call shares one folder, which is removed when the process exits normally.
    static QTemporaryDir folder;
    if (!folder.isValid())
        throw Exception(QStringLiteral("Cannot make a temporary folder for the alias file: %1")
                            .arg(folder.errorString()));
    return QDir(folder.path());
}
} // namespace

void BenchWindow::PointAliasesAt(const QString& customerFile)
{
    const QDir root = aliasFolder();
    root.mkpath(QStringLiteral("demo"));
    const QString demoFile = root.filePath(QStringLiteral("demo/customer.db"));
    // QFile::link fails if the name is taken. Removing the old link leaves the customer file it
    // points to alone.
    QFile::remove(demoFile);
    if (!QFile::link(customerFile, demoFile))
        throw Exception(QStringLiteral("Cannot link \"%1\" as \"%2\"").arg(customerFile, demoFile));
    const QString iniFile = root.filePath(QStringLiteral("aliases.ini"));
    // QSettings would merge into an existing file and keep entries written by DefineDemoAlias.
    QFile::remove(iniFile);
    QSettings aliases(iniFile, QSettings::IniFormat);
    aliases.setValue(BenchAlias + QStringLiteral("/Path"), QFileInfo(customerFile).absolutePath());
    aliases.setValue(QStringLiteral("DBDEMOS/Path"), root.filePath(QStringLiteral("demo")));
    // Forces the write now, so that status() reports its outcome.
    aliases.sync();
    if (aliases.status() != QSettings::NoError)
        throw Exception(QStringLiteral("Cannot write the alias file \"%1\"").arg(iniFile));
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(iniFile));
}

void BenchWindow::DefineDemoAlias(const QString& body)
{
    const QString iniFile = aliasFolder().filePath(QStringLiteral("aliases.ini"));
    QFile ini(iniFile);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        ini.write(QStringLiteral("[DBDEMOS]\n%1\n").arg(body).toUtf8()) < 0)
        throw Exception(QStringLiteral("Cannot write the alias file \"%1\"").arg(iniFile));
    qputenv("INCSEARCH_ALIASES", QFile::encodeName(iniFile));
}

BenchWindow::BenchWindow()
    : form_(std::make_unique<TForm1>())
{
    form_->setObjectName(QStringLiteral("Form1"));
    form_->Construct();
    form_->show();
    // Runs the event loop until the window is exposed or the wait times out, so measuring never
    // starts on an unseen window.
    if (!QTest::qWaitForWindowExposed(form_.get()))
        throw Exception(QStringLiteral("The main window was never shown"));
    form_->activateWindow();
    form_->DBGrid1->setFocus();
}

void BenchWindow::AwaitOpening() const
{
    // Sleeps until an event arrives instead of spinning; the caller checks which state ended the
    // wait.
    while (form_->Table1->State() == TDataSetState::Opening)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

BenchWindow::~BenchWindow()
{
    // Runs before form_ deletes the form, while its members still exist.
    form_->Destroy();
}
