// tabwright-sql: runs Jet SQL statements against a data file from the command line.
//
//   tabwright-sql FILE [STATEMENT]    one statement, or one statement per line from standard input
//                                     (--param NAME=VALUE, repeatable, gives a parameter's value)
//   tabwright-sql --schema FILE       tables, fields, indexes and stored queries
//   tabwright-sql --create FILE       a new, empty data file
//   tabwright-sql --csv FILE STATEMENT            the statement's rows as CSV
//   tabwright-sql --append-csv FILE TABLE CSVFILE  a CSV file's rows appended to a table
//   tabwright-sql --import JET NEW    a new data file holding everything of a Jet file
//   tabwright-sql --check FILE        what does not fit together in a data file

#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "check/file_check.h"
#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "engine/engine.h"
#include "engine/jet_import.h"

using namespace engine;

namespace {

const char* kUsage =
    "usage: tabwright-sql [--param NAME=VALUE]... FILE [STATEMENT]\n"
    "                                        run one Jet SQL statement (or one per line from stdin);\n"
    "                                        each --param gives the value of a parameter of the\n"
    "                                        statement ([Beginning Date], [Forms]![F]![C], ...)\n"
    "       tabwright-sql --schema FILE      print tables, fields, indexes and stored queries\n"
    "       tabwright-sql --create FILE      make a new data file\n"
    "       tabwright-sql [--param NAME=VALUE]... --csv FILE STATEMENT\n"
    "                                        print the rows of a statement (or table) as CSV\n"
    "       tabwright-sql --append-csv FILE TABLE CSVFILE\n"
    "                                        append the rows of a CSV file to a table, all or none\n"
    "       tabwright-sql --import JETFILE NEWFILE\n"
    "                                        make a new data file of a Jet file's tables, rows, indexes,\n"
    "                                        queries and links, then print what came over and what not\n"
    "       tabwright-sql --check FILE       check a field-data file: sites and readings tables, links,\n"
    "                                        records, stored queries, storage; exit status 0 when\n"
    "                                        nothing is found, 1 with findings, 2 when it could not check\n"
    "Rows print as tab-separated text under a header of field names; Null is an empty field,\n"
    "dates are YYYY-MM-DD HH:MM:SS. An error prints as 'error NUMBER: description' (exit status 1).\n";

// Keeps a row on one line and its fields apart, whatever the text holds.
std::string cell(const Value& v) {
    // Binary values go out as hex digits, so raw bytes cannot upset the line or the terminal.
    if (v.kind() == Value::Kind::Binary) return csv::hexText(v.asBinary());
    std::string out;
    for (char c : v.asText()) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // The backslash is doubled so that the other escapes stay unambiguous: a real line feed
        // prints as \n, while a backslash followed by the letter n prints as \\n.
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool returnsRows(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    // What follows the declarations says what the statement does.
    if (word == "PARAMETERS") {
        const auto end = sql.find(';');
        return end == std::string::npos || returnsRows(sql.substr(end + 1));
    }
    if (word != "SELECT") return word == "TRANSFORM";
    // SELECT ... INTO makes a table and returns no rows.
    std::string upper;
    for (char c : sql) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto into = upper.find(" INTO ");
    return into == std::string::npos || upper.find(" FROM ") < into;
}

void run(Database& db, const std::string& sql, const ParameterValues& parameters) {
    if (!returnsRows(sql)) {
        db.Execute(sql, dbFailOnError, parameters);
        return;
    }
    Recordset rs = db.OpenRecordset(sql, parameters);
    Fields fields = rs.GetFields();
    const int n = fields.Count();
    std::string line;
    for (int i = 0; i < n; ++i) line += (i ? "\t" : "") + fields.Item(i).Name();
    std::cout << line << '\n';
    for (; !rs.Eof(); rs.MoveNext()) {
        line.clear();
        for (int i = 0; i < n; ++i) line += (i ? "\t" : "") + cell(rs.GetValue(i));
        std::cout << line << '\n';
    }
    rs.Close();
}

void printSchema(Database& db) {
    TableDefs tables = db.GetTableDefs();
    for (int t = 0; t < tables.Count(); ++t) {
        TableDef td = tables.Item(t);
        std::cout << "table " << td.Name();
        if (td.Attributes() == dbSystemObject) std::cout << " (system)";
        if (!td.Connect().empty()) std::cout << "\tconnect=" << td.Connect() << "\tsource=" << td.SourceTableName();
        std::cout << '\n';
        try {
            Fields f = td.GetFields();
            for (int i = 0; i < f.Count(); ++i) {
                Field x = f.Item(i);
                std::cout << "  field " << x.Name() << "\ttype=" << x.Type() << "\tsize=" << x.Size() << "\trequired=" << x.Required()
                          << "\tallowzerolength=" << x.AllowZeroLength() << "\tattributes=" << x.Attributes();
                if (!x.DefaultValue().empty()) std::cout << "\tdefault=" << x.DefaultValue();
                if (!x.ValidationRule().empty()) std::cout << "\trule=" << x.ValidationRule();
                std::cout << '\n';
            }
            Indexes ix = td.GetIndexes();
            for (int i = 0; i < ix.Count(); ++i) {
                Index x = ix.Item(i);
                std::cout << "  index " << x.Name() << "\tprimary=" << x.Primary() << "\tunique=" << x.Unique() << "\tignorenulls=" << x.IgnoreNulls()
                          << "\trequired=" << x.Required() << "\tfields=";
                Fields k = x.GetFields();
                for (int j = 0; j < k.Count(); ++j)
                    std::cout << (j ? "," : "") << ((k.Item(j).Attributes() & dbDescending) ? "-" : "") << k.Item(j).Name();
                std::cout << '\n';
            }
        } catch (const Error& e) {
            // A link whose file is gone still lists; say why its fields are missing.
            std::cout << "  (" << e.description() << ")\n";
        }
    }
    QueryDefs queries = db.GetQueryDefs();
    for (int q = 0; q < queries.Count(); ++q) std::cout << "query " << queries.Item(q).Name() << "\t" << queries.Item(q).SQL() << '\n';
}

// Set by the signal handlers and read in onProgress. A handler may do very little besides writing
// to a volatile sig_atomic_t, so the stopping itself is left to the import.
volatile std::sig_atomic_t interrupted = 0;

// Shows the table and its rows on the terminal; an interrupt (Ctrl+C) stops the import, which then
// leaves no file behind.
class TerminalProgress : public ImportProgress {
public:
    // Called by the import as it works; returning false asks it to stop. The answer does not
    // depend on whether anything is displayed, so an interrupt also works with standard error
    // redirected.
    bool onProgress(const std::string& table, int position, int tables, long long rows) override {
        if (shown_ && !table.empty()) {
            // The carriage return goes back to the start of the line and the escape sequence
            // erases what is left of it, so a short table name leaves no remains of a longer one.
            std::fprintf(stderr, "\r%s (table %d of %d): %lld rows\033[K", table.c_str(), position, tables, rows);
            std::fflush(stderr);
        }
        return interrupted == 0;
    }
    // Clears the progress line, also when an exception leaves the import, so that the next message
    // starts on an empty line.
    ~TerminalProgress() override {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    // Descriptor 2 is standard error, where the progress is written; a file or pipe there gets no
    // control sequences.
    bool shown_ = ::isatty(2) != 0;
};

// Exit status of --check when the file could not be checked (missing, not a data file, damaged
// beyond reading its list of tables); 0 and 1 say what the check found.
constexpr int kCouldNotCheck = 2;

int checkCommand(Workspace& ws, const std::string& path) {
    std::vector<check::Finding> findings;
    try {
        Database db = ws.OpenDatabase(path);
        findings = check::checkFile(db);
        db.Close();
    } catch (const Error& e) {
        std::cerr << "Could not check " << path << ": " << e.description() << " (error " << e.number() << ")\n";
        return kCouldNotCheck;
    }
    std::cout << check::report(findings, path);
    return findings.empty() ? 0 : 1;
}

int import(const std::string& jet, const std::string& target) {
    // From here on Ctrl+C no longer ends the process at once. It takes effect the next time the
    // import calls onProgress.
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    ImportReport report;
    {
        // The inner block destroys the progress object, and so clears its line, before the result
        // is printed below.
        TerminalProgress progress;
        report = importJetFile(jet, target, &progress);
    }
    if (report.cancelled) {
        std::cerr << "The import of '" << jet << "' was stopped; no data file was made.\n";
        return 1;
    }
    std::cout << "Imported '" << jet << "' into '" << target << "'.\n" << report.text();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::cerr << kUsage;
        return argc < 2 ? 2 : 0;
    }
    // --param NAME=VALUE, wherever it stands, gives a value for the statements' parameters: taken
    // out of the arguments, which are read as before.
    ParameterValues parameters;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--param") {
            rest.push_back(argv[i]);
            continue;
        }
        const std::string given = i + 1 < argc ? argv[++i] : "";
        const auto eq = given.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "tabwright-sql: --param needs NAME=VALUE, not '" << given << "'\n" << kUsage;
            return 2;
        }
        parameters.emplace_back(given.substr(0, eq), Value::text(given.substr(eq + 1)));
    }
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    Workspace& ws = DBEngine::instance().Workspaces(0);
    const std::string first = argv[1];
    if (!parameters.empty() && first.rfind("--", 0) == 0 && first != "--csv") {
        std::cerr << "tabwright-sql: --param gives values to the statements a data file runs, not to " << first << "\n" << kUsage;
        return 2;
    }
    try {
        if (first == "--import") {
            if (argc != 4) {
                std::cerr << kUsage;
                return 2;
            }
            return import(argv[2], argv[3]);
        }
        if (first == "--check") {
            if (argc != 3) {
                std::cerr << kUsage;
                return 2;
            }
            return checkCommand(ws, argv[2]);
        }
        if (first == "--create" || first == "--schema") {
            if (argc != 3) {
                std::cerr << kUsage;
                return 2;
            }
            if (first == "--create") {
                ws.CreateDatabase(argv[2], dbLangGeneral, dbVersion20).Close();  // as the main window's New makes them
                return 0;
            }
            Database db = ws.OpenDatabase(argv[2]);
            printSchema(db);
            db.Close();
            return 0;
        }
        if (first == "--csv" || first == "--append-csv") {
            if (argc != (first == "--csv" ? 4 : 5)) {
                std::cerr << kUsage;
                return 2;
            }
            Database db = ws.OpenDatabase(argv[2]);
            if (first == "--csv") {
                csv::writeCsv(db, argv[3], stdout, nullptr, -1, parameters);
            } else {
                const csv::Outcome done = csv::appendCsv(db, argv[3], argv[4]);
                std::cerr << done.rows << " rows appended to " << argv[3] << '\n';
            }
            db.Close();
            return 0;
        }
        Database db = ws.OpenDatabase(first);
        if (argc >= 3) {
            std::string sql = argv[2];
            for (int i = 3; i < argc; ++i) sql += std::string(" ") + argv[i];
            run(db, sql, parameters);
        } else {
            // Each statement read takes the values of the parameters it has; a value no statement
            // took is an error at the end, as it is for one statement.
            std::vector<bool> taken(parameters.size(), false);
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                ParameterValues own;
                if (!parameters.empty()) {
                    std::vector<Parameter> has;
                    try {
                        has = db.Parameters(line);
                    } catch (const Error&) {
                        // Running it raises the statement's own error.
                    }
                    for (size_t i = 0; i < parameters.size(); ++i)
                        for (const Parameter& p : has)
                            if (NamesParameter(parameters[i].first, p)) {
                                own.push_back(parameters[i]);
                                taken[i] = true;
                                break;
                            }
                }
                run(db, line, own);
            }
            std::string unused;
            for (size_t i = 0; i < parameters.size(); ++i)
                if (!taken[i]) unused += (unused.empty() ? "'" : ", '") + parameters[i].first + "'";
            if (!unused.empty())
                throw Error(err::ItemNotFound, "Item not found in this collection: no statement read has a parameter " + unused + ".");
        }
        db.Close();
    } catch (const Error& e) {
        std::cout.flush();
        std::cerr << "error " << e.number() << ": " << e.description() << '\n';
        return 1;
    }
    return 0;
}
