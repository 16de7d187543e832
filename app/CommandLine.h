#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The program's command line: incsearch [FILE [TABLE]], --help and --version. With FILE, the
// alias DBDEMOS is, for this run, that one database file (and TABLE its one table or view);
// the window and its stored layout stay as they are.
class CommandLine {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // True when the arguments ask for a text instead of the window (help, version, or the error
    // an unknown option gets), which is answered before the window machinery starts, since
    // that needs a display.
    static bool AsksForText(int argc, char** argv);

    explicit CommandLine(const QStringList& arguments);

    // The help or version text asked for, or the error and how to get help; empty when the
    // program is to start. ExitCode says how the program then ends.
    const QString& Answer() const { return answer_; }
    int ExitCode() const { return exitCode_; }

    const QString& File() const { return file_; }
    const QString& Table() const { return table_; }
    // Makes DBDEMOS the file given, when one is.
    void Apply() const;

private:
    QString answer_;
    int exitCode_ = 0;
    QString file_;
    QString table_;
};
