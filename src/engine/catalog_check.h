#pragma once

// Where the engine's own records of a data file's objects (field and index records, stored
// queries) no longer agree with the file, the storage check of the file, and the two mends of the
// records that lose nothing: removing records of what is gone, writing records of what has none.

#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

/// One disagreement between the engine's records and the file.
struct CatalogProblem {
    enum class Kind {
        RecordsOfGoneTable,  ///< field or index records of a table the file no longer holds
        RecordsOfGoneParts,  ///< records of fields or indexes that a table no longer has
        UnrecordedParts,     ///< columns or indexes of a table with no record that fits them
        QueryUnreadable,     ///< a stored query whose text is no statement of the dialect
        QueryNamesMissing,   ///< a stored query naming a table or query the file does not hold
    };
    Kind kind = Kind::RecordsOfGoneTable;
    /// The table (as its records or the file name it) or the stored query.
    std::string object;
    /// Tables: the fields and indexes concerned, each as "field X" or "index Y".
    std::vector<std::string> parts;
    /// Queries: the engine's description of the fault.
    std::string detail;
};

/// Compares the engine's records with the file's own schema and reads every stored query as the
/// dialect would (without running it). Problems come table by table in name order, then the
/// queries. Raises engine::Error when the file's schema cannot be read.
std::vector<CatalogProblem> checkCatalog(Database& db);

/// Removes, in one transaction, the records of table `table` that describe nothing the file holds
/// (the problems RecordsOfGoneTable and RecordsOfGoneParts of that table). Returns how many records
/// went (0: there were none). Raises 3027 for a file that is only read.
int removeGoneRecords(Database& db, const std::string& table);

/// Writes, in one transaction, the records of the columns and indexes of table `table` that have
/// none, as the engine reads them from the columns' declared types (the problem UnrecordedParts);
/// what the objects show of the table stays as it was. Returns how many records were written.
int recordUnrecordedParts(Database& db, const std::string& table);

/// The storage check of the file (SQLite's integrity check): each problem it reports, at most
/// 100; empty for a sound file.
std::vector<std::string> checkStorage(Database& db);

}  // namespace engine
