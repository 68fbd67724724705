#include "transfer/table_services.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace transfer {

namespace {

bool sameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Tables and stored queries share one namespace in a data file: a temporary name must be free in both.
bool nameInUse(engine::Database& db, const std::string& name) {
    engine::TableDefs tables = db.GetTableDefs();
    tables.Refresh();
    if (tables.Exists(name)) return true;
    engine::QueryDefs queries = db.GetQueryDefs();
    for (int i = 0; i < queries.Count(); ++i)
        if (sameLetters(queries.Item(i).Name(), name)) return true;
    return false;
}

// Removes the temporary attachment however the copy ends, also when an error leaves CopyTableDB.
class TemporaryAttachment {
public:
    TemporaryAttachment(engine::Database& db, std::string name) : db_(db), name_(std::move(name)) {}
    ~TemporaryAttachment() {
        try {
            db_.GetTableDefs().Delete(name_);
        } catch (...) {
            // Nothing more can be done about a link that will not go; the copy's own outcome stands.
        }
    }
    TemporaryAttachment(const TemporaryAttachment&) = delete;
    TemporaryAttachment& operator=(const TemporaryAttachment&) = delete;

private:
    engine::Database& db_;
    std::string name_;
};

struct LinkTarget {
    std::string file;
    std::string table;
};

// Where an attached table's rows are: the file named by ";DATABASE=<path>;" and its source name.
// A name that is not there is no link: the attachment then reports the missing table.
std::optional<LinkTarget> linkTarget(engine::Database& db, const std::string& name) {
    std::optional<engine::TableDef> table;
    try {
        table = db.GetTableDefs().Item(name);
    } catch (const engine::Error&) {
        return std::nullopt;
    }
    const std::string connect = table->Connect();
    if (connect.empty()) return std::nullopt;
    const std::string file = engine::connectFile(connect);
    if (file.empty()) return std::nullopt;
    return LinkTarget{file,
                      table->SourceTableName()};
}

}  // namespace

bool isCopyAttachmentName(const std::string& name) {
    const std::string prefix = kCopyAttachmentPrefix;
    if (name.size() <= prefix.size() || !sameLetters(name.substr(0, prefix.size()), prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c); });
}

std::string bracketed(const std::string& name) {
    // Jet has no escape for "]" inside brackets: such a name would end the bracket early and the
    // rest of it would be read as statement text.
    if (name.find(']') != std::string::npos)
        throw engine::Error(engine::err::InvalidName,
                            "The table name '" + name + "' holds the character ] and cannot be used in a statement.");
    return "[" + name + "]";
}

TableServices::TableServices(database::Registry& registry, database::Reporter& reporter, Say say, Draw draw)
    : registry_(registry), reporter_(reporter), say_(std::move(say)), draw_(std::move(draw)),
      generator_(std::random_device{}()) {}

void TableServices::setDraw(Draw draw) { draw_ = std::move(draw); }

bool TableServices::AttachTable(const std::string& as_table, const std::string& as_Alias,
                                const std::string& as_DatabaseName, const std::string& as_Source, bool temporary) {
    engine::Database db;
    if (!registry_.OpenDatabase(as_DatabaseName, db)) return false;
    return AttachTableDB(as_table, as_Alias, db, as_Source, temporary);
}

bool TableServices::AttachTableDB(const std::string& as_table, const std::string& as_Alias, engine::Database& adb_t,
                                  const std::string& as_Source, bool temporary) {
    try {
        engine::TableDef link = adb_t.CreateTableDef(as_Alias);
        link.SetName(as_Alias);
        link.SetConnect(engine::connectText(as_Source));
        link.SetSourceTableName(as_table);
        if (temporary)
            adb_t.GetTableDefs().AppendTemporary(link);
        else
            adb_t.GetTableDefs().Append(link);
        return true;
    } catch (...) {
        std::string to;
        try {
            to = adb_t.Name();
        } catch (...) {
            // A closed database still deserves the report; the label then names no target.
        }
        database::reportCurrentError(reporter_, "Attach table: " + as_table + " from:" + as_Source + " to: " + to);
        return false;
    }
}

bool TableServices::TableExistDB(const std::string& as_table, engine::Database& av_db) {
    engine::TableDefs tables = av_db.GetTableDefs();
    tables.Refresh();
    // The engine compares names as this test does, without regard to letter case; asking it once
    // is the same as going through the whole list, and a site transfer asks for every site.
    return tables.Exists(as_table);
}

void TableServices::DeleteAttachedTableDB(const std::string& as_table, engine::Database& av_db) {
    try {
        av_db.GetTableDefs().Delete(as_table);
    } catch (...) {
        database::reportCurrentError(reporter_, "DeleteAttachedTableDB" + as_table);
    }
}

bool TableServices::TableExist(const std::string& as_table, const std::string& as_DatabaseName) {
    engine::Database db;
    if (!registry_.OpenDatabase(as_DatabaseName, db)) return false;
    return TableExistDB(as_table, db);
}

bool TableServices::CopyTable(const std::string& as_Target, const std::string& as_TargetDatabaseName,
                              const std::string& as_Source, const std::string& as_SourceDatabaseName, bool ai_copy,
                              std::string as_Where) {
    engine::Database target, source;
    if (!registry_.OpenDatabase(as_TargetDatabaseName, target)) return false;
    if (!registry_.OpenDatabase(as_SourceDatabaseName, source)) return false;
    return CopyTableDB(as_Target, target, as_Source, source, ai_copy, std::move(as_Where));
}

std::string TableServices::temporaryName(engine::Database& db) {
    std::string name;
    // A name already used in the target is drawn again; after a thousand draws the attachment is
    // left to fail with its own report (the target would then hold a thousand such names).
    for (int tries = 0; tries < 1000; ++tries) {
        const int n = draw_ ? draw_() : std::uniform_int_distribution<int>(0, 999)(generator_);
        name = kCopyAttachmentPrefix + std::to_string(n);
        if (!nameInUse(db, name)) break;
    }
    return name;
}

bool TableServices::CopyTableDB(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                                engine::Database& adb_Source, bool ai_copy, std::string as_Where) {
    std::string readFrom = as_Source;
    std::optional<TemporaryAttachment> attachment;
    // Where the new table's design is read: the table the rows come from, as the target reads it.
    engine::Database* designIn = &adb_Target;
    std::string design;
    if (adb_Target.Name() != adb_Source.Name()) {
        // A link cannot name another link: an attached source is reached in the file that holds
        // its rows, which may be the target itself.
        std::string table = as_Source, file = adb_Source.Name();
        if (const std::optional<LinkTarget> link = linkTarget(adb_Source, as_Source)) {
            table = link->table;
            file = link->file;
        } else {
            // A local source table gives its design from its own file, as the link to it would (a
            // link's fields and indexes are its source table's), without the target's connection
            // reading that file's schema again after each table made there.
            designIn = &adb_Source;
            design = as_Source;
        }
        if (file == adb_Target.Name()) {
            readFrom = table;
        } else {
            const std::string temporary = temporaryName(adb_Target);
            if (!AttachTableDB(table, temporary, adb_Target, file, true)) return false;
            attachment.emplace(adb_Target, temporary);
            readFrom = temporary;
        }
    } else if (as_Target == as_Source) {
        say_("Destination: " + as_Target + " same as source:" + as_Source);
        return false;
    }
    // The name read from must be writable in brackets before anything is created, so that a
    // refused name leaves no empty table behind. The target's name passes the engine's own check
    // when its table is created, which refuses "]".
    if (ai_copy) bracketed(readFrom);

    if (design.empty()) design = readFrom;
    if (!createTable(as_Target, adb_Target, design, *designIn, "CreateTable:" + as_Target + " from:" + readFrom))
        return false;
    return !ai_copy || copyRows(as_Target, adb_Target, as_Source, readFrom, std::move(as_Where));
}

bool TableServices::copyRows(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                             const std::string& readFrom, std::string as_Where) {
    const std::string into = bracketed(as_Target);
    const std::string from = bracketed(readFrom);
    if (!as_Where.empty()) as_Where = " WHERE " + as_Where;
    const std::string sql = "INSERT INTO " + into + " SELECT DISTINCTROW * FROM " + from + " " + as_Where;
    reporter_.ShowStatus("Copying the rows of " + as_Source + " into " + as_Target + " ...");
    struct Ticking {
        engine::Database& db;
        ~Ticking() { db.SetProgress({}); }
    } ticking{adb_Target};
    adb_Target.SetProgress(tick_);
    const bool copied = registry_.DoActionQueryDB(sql, adb_Target);
    reporter_.ShowStatus("");
    return copied;
}

bool TableServices::CreateTable(const std::string& as_Target, const std::string& as_TargetDatabaseName,
                                const std::string& as_Source, const std::string& as_SourceDatabaseName) {
    engine::Database target, source;
    if (!registry_.OpenDatabase(as_TargetDatabaseName, target)) return false;
    if (!registry_.OpenDatabase(as_SourceDatabaseName, source)) return false;
    return CreateTableDB(as_Target, target, as_Source, source);
}

bool TableServices::CreateTableDB(const std::string& as_Target, engine::Database& adb_Target,
                                  const std::string& as_Source, engine::Database& adb_Source) {
    return createTable(as_Target, adb_Target, as_Source, adb_Source, "CreateTable:" + as_Target + " from:" + as_Source);
}

bool TableServices::createTable(const std::string& as_Target, engine::Database& adb_Target, const std::string& as_Source,
                                engine::Database& adb_Source, const std::string& label) {
    try {
        engine::TableDef source = adb_Source.GetTableDefs().Item(as_Source);
        engine::TableDef table = adb_Target.CreateTableDef(as_Target);
        // Each count asks the engine afresh, which inside a transaction reads the file's versions:
        // counted once, not at every turn of the loop.
        engine::Fields sourceFields = source.GetFields();
        const int fieldCount = sourceFields.Count();
        for (int i = 0; i < fieldCount; ++i) {
            engine::Field from = sourceFields.Item(i);
            engine::Field field;
            field.SetName(from.Name());
            field.SetType(from.Type());
            field.SetSize(from.Size());
            field.SetValidationText(from.ValidationText());
            field.SetAttributes(from.Attributes());
            if (field.Type() == engine::dbText) field.SetAllowZeroLength(from.AllowZeroLength());
            table.GetFields().Append(field);
        }
        // The indexes go with the definition, so the engine makes the table and its indexes as one:
        // a table missing some of its indexes would pass for a faithful copy.
        engine::Indexes sourceIndexes = source.GetIndexes();
        const int indexCount = sourceIndexes.Count();
        for (int j = 0; j < indexCount; ++j) {
            engine::Index from = sourceIndexes.Item(j);
            engine::Index index = table.CreateIndex(from.Name());
            index.SetRequired(from.Required());
            index.SetIgnoreNulls(from.IgnoreNulls());
            index.SetPrimary(from.Primary());
            index.SetClustered(from.Clustered());
            index.SetUnique(from.Unique());
            engine::Fields keys = from.GetFields();
            const int keyCount = keys.Count();
            for (int k = 0; k < keyCount; ++k) index.GetFields().Append(index.CreateField(keys.Item(k).Name()));
            table.GetIndexes().Append(index);
        }
        adb_Target.GetTableDefs().Append(table);
        return true;
    } catch (...) {
        database::reportCurrentError(reporter_, label);
        return false;
    }
}

}  // namespace transfer
