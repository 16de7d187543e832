#pragma once

#include <QString>

#include <memory>

class TForm1;

// The program's window as main() makes it, shown and exposed, its grid focused; destroyed the
// way the application destroys its forms. It opens "customer.db" of the alias DBDEMOS, which
// the benchmark points at the data it measures before making one.
class BenchWindow {
public:
    // The alias PointAliasesAt gives the folder of the customer file, for tables opened
    // outside the window.
    static const QString BenchAlias;

    // Writes the alias file that every table here opens through and points INCSEARCH_ALIASES at
    // it: BenchAlias names the folder of `customerFile`, DBDEMOS a folder where that file is
    // "customer.db". Set on every call, so a benchmark elsewhere in this executable that points
    // the variable at its own file cannot leave ours stale.
    static void PointAliasesAt(const QString& customerFile);
    // Makes `body` (the lines of an alias section) DBDEMOS, as the only alias.
    static void DefineDemoAlias(const QString& body);

    BenchWindow();
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    TForm1& Form() const { return *form_; }
    // Turns the event loop until the window's table has opened, or failed to.
    void AwaitOpening() const;

private:
    std::unique_ptr<TForm1> form_;
};
