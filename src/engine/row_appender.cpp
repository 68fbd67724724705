/*
 * Appends rows to one local table through a single prepared INSERT inside one transaction. The
 * constructor checks the table, opens the transaction and prepares the statement; append then
 * binds and runs it once per row. Destruction without a commit drops the rows.
 */
#include "engine/row_appender.h"

#include "engine/internal.h"

namespace engine {

namespace detail {

struct RowAppenderImpl {
    std::shared_ptr<DatabaseImpl> db;
    std::unique_ptr<Transaction> tx;
    Statement insert;
    std::string table;
    std::vector<Field> fields;
    std::vector<FieldDef> defs;  ///< the fields' definitions, read once
    long long rows = 0;
};

}  // namespace detail

using namespace detail;

RowAppender::RowAppender(Database& db, const std::string& table, const std::vector<std::string>& fields)
    : p_(std::make_unique<RowAppenderImpl>()) {
    p_->db = implOf(db);
    if (!p_->db) throw Error(err::ObjectInvalid, "No data file is open to append rows to.");
    DatabaseImpl& d = *p_->db;
    d.checkWritable();
    d.refresh();
    const TableMeta& t = d.table(table);
    if (t.kind == TableMeta::Kind::Link)
        throw Error(err::ReadOnlyProperty, "Rows cannot be appended to the linked table '" + t.name + "' here; append them to '" +
                                               t.source + "' in '" + connectFile(t.connect) + "'.");
    if (t.system) throw Error(err::InvalidOperation, "Rows cannot be appended to the system table '" + t.name + "'.");
    p_->table = t.name;
    Fields all = db.GetTableDefs().Item(t.name).GetFields();
    std::string names, marks;
    for (const std::string& name : fields) {
        p_->fields.push_back(all.Item(name));
        // Keeps defs in step with fields, because append pairs them by position.
        for (const FieldDef& f : t.fields)
            if (sameName(f.name, p_->fields.back().Name())) p_->defs.push_back(f);
        names += (names.empty() ? "" : ", ") + quoteId(p_->fields.back().Name());
        marks += (marks.empty() ? "?" : ", ?");
    }
    // SQL has no empty column list, so an insertion without fields takes the defaults; two fields
    // give "?, ?".
    const std::string text = names.empty() ? "INSERT INTO main." + quoteId(t.name) + " DEFAULT VALUES"
                                           : "INSERT INTO main." + quoteId(t.name) + " (" + names + ") VALUES (" + marks + ")";
    p_->tx = std::make_unique<Transaction>(d.conn, "tw_append");
    p_->insert = Statement(d.conn.get(), text, t.name);
}

RowAppender::~RowAppender() {
    if (!p_) return;
    // The statement is released first, so that it is not in use when the transaction rolls back.
    p_->insert.finalize();
    p_->tx.reset();  // rolls back unless committed
}

const std::vector<Field>& RowAppender::fields() const { return p_->fields; }

void RowAppender::append(const std::vector<Value>& values) {
    if (!p_->tx) throw Error(err::InvalidOperation, "The rows appended to '" + p_->table + "' were already committed.");
    Statement& st = p_->insert;
    // SQLite refuses new bindings on a statement that has run until it is reset.
    st.reset();
    const Value null;
    // With three fields and two values the third is bound as Null; values beyond the last field
    // are ignored.
    for (size_t i = 0; i < p_->fields.size(); ++i)
        bindValue(st, static_cast<int>(i + 1), i < values.size() ? values[i] : null, i < p_->defs.size() ? &p_->defs[i] : nullptr);
    st.run();
    // Reached only when the insert raised nothing, so a refused row is not counted.
    ++p_->rows;
}

void RowAppender::commit() {
    // An empty tx marks finished work: a second commit does nothing, while append raises.
    if (!p_->tx) return;
    p_->insert.finalize();
    p_->tx->commit();
    p_->tx.reset();
}

long long RowAppender::rows() const { return p_->rows; }

}  // namespace engine
