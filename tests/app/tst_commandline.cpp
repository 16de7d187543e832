/*
 * Checks the command line at three levels: the parsed object, the built program run as a child
 * process, and the static check on raw arguments that decides whether text is asked for. Each test
 * takes its cases from the data function of the same name, whose rows list the arguments without
 * the program name. The program's path and version come from macros that the build must define as
 * string literals.
 */
#include "app/CommandLine.h"

#include <QProcess>
#include <QTest>

// The command line as parsed, and the built program answering it with no display at all.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void parses_data();
    void parses();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void onlyOurOptionsAreAnsweredBeforeTheWindow_data();
    void onlyOurOptionsAreAnsweredBeforeTheWindow();
};

void CommandLineTest::initTestCase()
{
    // The version row expects the name and version in the answer, so both are set before a row
    // runs.
    QCoreApplication::setApplicationName(QStringLiteral("incsearch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INCSEARCH_VERSION));
}

void CommandLineTest::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer"); // a part of the text answered instead of starting
    QTest::newRow("nothing: the demo") << QStringList{} << ""
                                       << "" << 0 << "";
    QTest::newRow("a file") << QStringList{"shop.db"} << "shop.db"
                            << "" << 0 << "";
    QTest::newRow("a file and its table") << QStringList{"shop.db", "orders"} << "shop.db"
                                          << "orders" << 0 << "";
    QTest::newRow("a name with spaces") << QStringList{"my shop.db", "Order lines"} << "my shop.db"
                                        << "Order lines" << 0 << "";
    // File and table stay empty here, although the first two arguments alone would have been
    // accepted.
    QTest::newRow("too many") << QStringList{"a.db", "t", "extra"} << ""
                              << "" << 2 << "Too many arguments: extra";
    QTest::newRow("unknown option") << QStringList{"--table=x"} << ""
                                    << "" << 2 << "Unknown option 'table'";
    // The compiler joins the two adjacent literals into one text.
    QTest::newRow("version") << QStringList{"--version"} << ""
                             << "" << 0 << "incsearch " INCSEARCH_VERSION;
    QTest::newRow("help") << QStringList{"-h"} << ""
                          << "" << 0 << "[FILE [TABLE]]";
    // QCommandLineParser brings --help-all along with its own help option; this row demands that
    // it is refused like an unknown one.
    QTest::newRow("no help of Qt's own") << QStringList{"--help-all"} << ""
                                         << "" << 2 << "Unknown option 'help-all'";
}

void CommandLineTest::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);
    // The parser expects the program name first, as in argv.
    arguments.prepend(QStringLiteral("incsearch"));
    const CommandLine commandLine(arguments);
    QCOMPARE(commandLine.File(), file);
    QCOMPARE(commandLine.Table(), table);
    QCOMPARE(commandLine.ExitCode(), exitCode);
    // Every string contains the empty string, so contains() would accept whatever was answered; a
    // row without an answer needs its own check.
    if (answer.isEmpty())
        QVERIFY2(commandLine.Answer().isEmpty(), qPrintable(commandLine.Answer()));
    else
        QVERIFY2(commandLine.Answer().contains(answer), qPrintable(commandLine.Answer()));
}

void CommandLineTest::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "incsearch " INCSEARCH_VERSION "\n"
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "[FILE [TABLE]]"
                          << "";
    QTest::newRow("help names the folder of kept indexes")
        << QStringList{"--help"} << 0 << "~/.cache/incsearch"
        << "";
    QTest::newRow("help after a file") << QStringList{"shop.db", "-h"} << 0 << "Arguments:"
                                       << "";
    // `err` is compared as a whole, with line ends and the hint to --help, whereas `out` need only
    // occur somewhere in the output.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "Unknown option 'bogus'.\nTry \"incsearch --help\".\n";
    QTest::newRow("too many arguments") << QStringList{"a", "b", "c"} << 2 << ""
                                        << "Too many arguments: c\nTry \"incsearch --help\".\n";
    // What a user needs to know to reach their own data, in a few lines.
    QTest::newRow("help names the alias file")
        << QStringList{"--help"} << 0 << "~/.config/incsearch/aliases.ini"
        << "";
    QTest::newRow("help names INCSEARCH_ALIASES")
        << QStringList{"--help"} << 0 << "INCSEARCH_ALIASES"
        << "";
    QTest::newRow("help names PostgreSQL") << QStringList{"--help"} << 0 << "PostgreSQL"
                                           << "";
    QTest::newRow("help names the keys that open") << QStringList{"--help"} << 0 << "Ctrl+O"
                                                   << "";
}

void CommandLineTest::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the environment of the test run. Without these three variables it finds
    // neither an X nor a Wayland display, nor a platform plugin such as offscreen chosen for it.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(display));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(INCSEARCH_PROGRAM), arguments);
    // Gives up after 60,000 ms, so a program that opens a window instead of answering fails the
    // row and does not hang the run.
    QVERIFY(program.waitForFinished(60000));
    // exitCode() means something only after a normal exit, so a crash has to be ruled out first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (err.isEmpty())
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    else
        QCOMPARE(stdErr, err);
}

void CommandLineTest::onlyOurOptionsAreAnsweredBeforeTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("text");
    QTest::newRow("no arguments") << QStringList{} << false;
    QTest::newRow("a file and a table") << QStringList{"a.db", "t"} << false;
    // -platform takes the next argument as its value, which leaves a.db as the only one for the
    // program.
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen", "a.db"} << false;
    QTest::newRow("Qt's option with two dashes") << QStringList{"--style", "Fusion"} << false;
    QTest::newRow("Qt's flag") << QStringList{"-reverse"} << false;
    // Here -h is the value of -platform, not a request for help.
    QTest::newRow("a file named like an option after Qt's value")
        << QStringList{"-platform", "-h"} << false;
    QTest::newRow("help") << QStringList{"a.db", "--help"} << true;
    QTest::newRow("version") << QStringList{"-v"} << true;
    QTest::newRow("an option of nobody's") << QStringList{"-x"} << true;
    QTest::newRow("too many arguments") << QStringList{"a", "b", "c"} << true;
    // Four arguments, but -style and its value do not count; the two left are a file and a table,
    // which is within the limit.
    QTest::newRow("two arguments after Qt's option")
        << QStringList{"-style", "Fusion", "a.db", "t"} << false;
}

void CommandLineTest::onlyOurOptionsAreAnsweredBeforeTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, text);
    arguments.prepend(QStringLiteral("incsearch"));
    // `bytes` owns the characters and `argv` points into them, so `bytes` must stay unchanged and
    // alive until the call returns.
    std::vector<QByteArray> bytes;
    std::vector<char*> argv;
    for (const QString& argument : std::as_const(arguments))
        bytes.push_back(argument.toLocal8Bit());
    // The reference is not const because argv needs writable characters, which data() gives only
    // on a non-const array.
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    QCOMPARE(CommandLine::AsksForText(int(argv.size()), argv.data()), text);
}

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
