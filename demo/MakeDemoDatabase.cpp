// Builds the demo database from its reviewable SQL at build time:
//     incsearch_make_demo_db customer.sql customer.db
// The database is written beside the target under a temporary name and renamed into place
// only once complete, so an interrupted build never leaves a half-filled demo behind.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

namespace {
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

bool readFile(const std::filesystem::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return true;
}

// Runs `sql` into a new database at `path`; on failure prints why and returns false.
bool writeDatabase(const std::filesystem::path& path, const std::string& sql)
{
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(),
                     raw ? sqlite3_errmsg(raw) : "out of memory");
        return false;
    }
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "cannot build %s: %s\n", path.c_str(), error ? error : "unknown");
        sqlite3_free(error);
        return false;
    }
    if (sqlite3_close(db.get()) != SQLITE_OK) {
        std::fprintf(stderr, "cannot close %s: %s\n", path.c_str(), sqlite3_errmsg(db.get()));
        return false;
    }
    db.release();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: incsearch_make_demo_db SCRIPT.sql OUTPUT.db\n");
        return 2;
    }
    const std::filesystem::path script = argv[1];
    const std::filesystem::path output = argv[2];
    std::string sql;
    if (!readFile(script, sql)) {
        std::fprintf(stderr, "cannot read %s\n", script.c_str());
        return 1;
    }
    std::filesystem::path partial = output;
    partial += ".partial";
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    if (!writeDatabase(partial, "BEGIN;\n" + sql + "\nCOMMIT;\n")) {
        std::filesystem::remove(partial, ignored);
        return 1;
    }
    std::error_code renamed;
    std::filesystem::rename(partial, output, renamed);
    if (renamed) {
        std::fprintf(stderr, "cannot move %s to %s: %s\n", partial.c_str(), output.c_str(),
                     renamed.message().c_str());
        return 1;
    }
    return 0;
}
