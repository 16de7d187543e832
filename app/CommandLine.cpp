/*
 * Reads the command line in two steps. AsksForText looks at the raw argv, where Qt's own options
 * may still stand, so it has to recognise and skip them itself. The constructor parses a list in
 * which those options must no longer occur, since the parser would report them as unknown, and
 * ends with either an answer and an exit code or with a file and a table name. Apply then passes
 * these names to DatabaseRegistry.
 */
#include "app/CommandLine.h"

#include "data/DatabaseRegistry.h"

#include <QCommandLineParser>

#include <cstring>

namespace {
// The options that Qt's application object takes for itself (QGuiApplication and QApplication),
// with whether each is followed by a value.
struct QtOption {
    const char* Name;
    bool TakesValue;
};
constexpr QtOption qtOptions[] = {
    {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true},   {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowtitle", true},
    {"-qwindowicon", true},     {"-display", true},
    {"-geometry", true},        {"-style", true},
    {"-stylesheet", true},      {"-session", true},
    {"-reverse", false},        {"-widgetcount", false},
    {"-nograb", false},         {"-dograb", false},
    {"-sync", false},
};

// Each name matches with one dash or two: for "--platform" the second test compares from the
// second character on, which is "-platform". The result points into the static table, so it stays
// valid; nullptr means the option is not Qt's.
const QtOption* qtOption(const char* argument)
{
    for (const QtOption& option : qtOptions) {
        if (std::strcmp(argument, option.Name) == 0 ||
            (argument[0] == '-' && std::strcmp(argument + 1, option.Name) == 0))
            return &option;
    }
    return nullptr;
}
} // namespace

// Any option of ours, any option that is nobody's, and more arguments than FILE and TABLE are
// answered with a text; Qt's own options are left to the application object.
bool CommandLine::AsksForText(int argc, char** argv)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        // A lone "-" and an empty argument count as positional, not as options.
        if (argv[i][0] != '-' || argv[i][1] == 0) {
            if (++positional > 2)
                return true;
            continue;
        }
        const QtOption* option = qtOption(argv[i]);
        if (!option)
            return true;
        // Steps over the option's value, so that in "-platform offscreen a.db" only "a.db" counts
        // as positional. If the value is missing at the end, i passes argc and the loop simply
        // ends.
        if (option->TakesValue)
            ++i;
    }
    return false;
}

// The checks run in a fixed order: a parse error comes before help, and help before version, so
// "--help" beside an unknown option gives the error and exit code 2. Each early return leaves
// file_ and table_ empty, which makes Apply do nothing.
CommandLine::CommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Shows one database table in a read-only grid and finds a record as you type.\n"
           "Without FILE it opens the table \"customer.db\" of the database alias \"DBDEMOS\".\n"
           "In the window, Ctrl+O opens a SQLite file and Ctrl+T chooses a table.\n"
           "Aliases of SQLite files and folders and of PostgreSQL servers (Driver=PostgreSQL,\n"
           "Connection=...) are read from the file INCSEARCH_ALIASES names, then from\n"
           "~/.config/incsearch/aliases.ini; \"man incsearch\" tells their keys.") +
        QLatin1Char('\n') +
        tr("Search indexes of SQLite tables are kept in $XDG_CACHE_HOME/incsearch (else "
           "~/.cache/incsearch) to be ready at the next open; deleting that folder clears them."));
    // Not addHelpOption(): its --help-all needs QCommandLineParser::process, which exits.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        tr("Displays help on the command line."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // The syntax texts of the two arguments are halves of one: the usage line joins them to "[FILE
    // [TABLE]]", showing that TABLE can only follow FILE.
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 tr("A SQLite database file to show instead: for this run the "
                                    "alias \"DBDEMOS\" is that file."),
                                 QStringLiteral("[FILE"));
    parser.addPositionalArgument(QStringLiteral("TABLE"),
                                 tr("The table or view of FILE to show; without it, the one "
                                    "named \"customer.db\" or \"customer\", or the file's only "
                                    "one."),
                                 QStringLiteral("[TABLE]]"));
    if (!parser.parse(arguments)) {
        answer_ =
            tr("%1\nTry \"%2 --help\".\n").arg(parser.errorText(), QStringLiteral("incsearch"));
        exitCode_ = 2;
        return;
    }
    if (parser.isSet(help)) {
        answer_ = parser.helpText();
        return;
    }
    if (parser.isSet(version)) {
        answer_ = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                QCoreApplication::applicationVersion());
        return;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 2) {
        // For "a b c d" this names only the surplus, "c d". Both texts go into one arg() call,
        // which substitutes in a single pass, so a "%2" typed by the user is shown unchanged.
        answer_ = tr("Too many arguments: %1\nTry \"%2 --help\".\n")
                      .arg(positional.mid(2).join(u' '), QStringLiteral("incsearch"));
        exitCode_ = 2;
        return;
    }
    // value() gives an empty string past the end of the list, so missing arguments need no test of
    // their own.
    file_ = positional.value(0);
    table_ = positional.value(1);
}

void CommandLine::Apply() const
{
    if (!file_.isEmpty())
        DatabaseRegistry::Instance().SetCommandLineDatabase(file_, table_);
}
