#pragma once

// The parsed form of a Jet statement. Nodes keep their source offsets so that errors can quote
// the part of the statement at fault.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/translate.h"

namespace engine::sql::ast {

struct Select;

struct Expr {
    enum class Kind {
        Null,
        Number,    ///< text: the digits as written
        String,    ///< text: the value
        Date,      ///< text: stored form 'YYYY-MM-DD HH:MM:SS'
        Bool,      ///< boolValue
        Column,    ///< text: field name; qualifier: table or alias ("" when bare); path: the whole name
        Unary,     ///< op: "-" "Not"; args[0]
        Binary,    ///< op: arithmetic, "&", comparison, And/Or/Xor/Eqv/Imp; args[0], args[1]
        Like,      ///< args[0] Like args[1]; negated for Not Like
        IsNull,    ///< args[0] Is [Not] Null
        Between,   ///< args[0] Between args[1] And args[2]
        In,        ///< args[0] In (args[1..]) or In (sub)
        Exists,    ///< Exists (sub)
        Subquery,  ///< (sub) as a value
        Call,      ///< text: function name as written; args; star for Count(*)
    };
    Kind kind = Kind::Null;
    std::string text;
    std::string qualifier;
    std::string op;
    /// Column: the name as a parameter would be called when it names no field: the bare name, or
    /// for a name of parts ([Forms]![Orders]![OrderID]) each part bracketed with its separator.
    std::string path;
    bool boolValue = false;
    bool negated = false;
    bool star = false;
    std::vector<std::unique_ptr<Expr>> args;
    std::unique_ptr<Select> sub;
    size_t pos = 0, end = 0;

    Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    /// A long chain of operators (a 100,000-term Or) is a tree as deep as it is long: it is taken
    /// apart with a loop, so that freeing it costs no stack.
    ~Expr();
};
using ExprPtr = std::unique_ptr<Expr>;

struct SelectItem {
    ExprPtr expr;           ///< null for * and t.*
    std::string alias;      ///< AS name, "" when none
    bool star = false;      ///< * or t.*
    std::string starTable;  ///< t of t.*
};

/// A table, a stored query, a derived table or a join in a FROM clause.
struct Source {
    enum class Kind { Table, Join, Derived };
    Kind kind = Kind::Table;
    std::string name;   ///< Jet table or query name
    std::string alias;  ///< AS alias, "" when none
    std::string join;   ///< "INNER", "LEFT", "RIGHT"
    std::unique_ptr<Source> left, right;
    ExprPtr on;
    std::unique_ptr<Select> sub;
    size_t pos = 0, end = 0;
};

struct OrderItem {
    ExprPtr expr;
    bool desc = false;
};

struct Select {
    enum class Quantifier { All, Distinct, DistinctRow };
    Quantifier quantifier = Quantifier::All;
    std::optional<long long> top;
    bool topPercent = false;
    std::vector<SelectItem> items;
    std::optional<std::string> into;  ///< SELECT ... INTO t (make-table)
    std::string intoFile;             ///< SELECT ... INTO t IN 'file': the other data file ("" for this one)
    std::vector<Source> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
    std::unique_ptr<Select> unionNext;  ///< the next SELECT of a UNION chain
    bool unionAll = false;
};

struct Insert {
    std::string table;
    size_t tablePos = 0;
    std::string file;  ///< INSERT INTO t IN 'file': the other data file ("" for this one)
    std::vector<std::string> columns;
    bool hasColumnList = false;
    std::vector<ExprPtr> values;
    std::unique_ptr<Select> select;
};

struct Assignment {
    ExprPtr column;
    ExprPtr value;
};

struct Update {
    Source table;
    std::vector<Assignment> sets;
    ExprPtr where;
};

struct Delete {
    std::string starTable;  ///< t of DELETE t.*
    Source table;
    ExprPtr where;
};

struct DropTable {
    std::string table;
};

/// TRANSFORM agg SELECT ... PIVOT expr [IN (values)]: `select` holds the row headings.
struct Transform {
    ExprPtr value;                  ///< the aggregate shown in each cell
    ExprPtr pivot;                  ///< what the column headings come from
    std::vector<ExprPtr> headings;  ///< IN (...): the columns, fixed and in this order
};

/// A schema statement, parsed into the definitions the engine carries out.
struct Ddl {
    Kind kind = Kind::CreateTable;    ///< CreateTable, CreateIndex, DropIndex, AddColumn, DropColumn
    std::string table;
    std::string name;                 ///< DropIndex: the index; DropColumn: the field
    std::vector<FieldSpec> fields;
    std::vector<IndexSpec> indexes;
};

/// A declared parameter of PARAMETERS.
struct Parameter {
    std::string name;  ///< as Expr::path writes it
    int type = 0;
};

struct Statement {
    enum class Kind { Select, Insert, Update, Delete, DropTable, Transform, Ddl };
    Kind kind = Kind::Select;
    std::vector<Parameter> parameters;  ///< PARAMETERS ...; before the statement
    std::unique_ptr<Select> select;     ///< Select, and the row headings of Transform
    std::unique_ptr<Insert> insert;
    std::unique_ptr<Update> update;
    std::unique_ptr<Delete> del;
    std::unique_ptr<DropTable> drop;
    std::unique_ptr<Transform> transform;
    std::unique_ptr<Ddl> ddl;
};

inline Expr::~Expr() {
    std::vector<ExprPtr> pending;
    for (ExprPtr& a : args)
        if (a) pending.push_back(std::move(a));
    while (!pending.empty()) {
        ExprPtr e = std::move(pending.back());
        pending.pop_back();
        for (ExprPtr& a : e->args)
            if (a) pending.push_back(std::move(a));
        e->args.clear();
    }
}

}  // namespace engine::sql::ast
