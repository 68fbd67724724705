// The parser's queries and changes: SELECT with its FROM list, INSERT, UPDATE, DELETE, DROP,
// PARAMETERS and TRANSFORM.

#include "engine/sql/parser_internal.h"

namespace engine::sql::parser_detail {

// Expects SELECT to be the current token and drops it unchecked, so callers look first. Clauses
// are read in one fixed order, and reading stops at the first token that begins none of the
// remaining ones. That token is left for the caller, which is how a subquery's ")" and a
// crosstab's PIVOT are found.
std::unique_ptr<Select> Parser::select() {
    Nest nest(*this);
    next();  // SELECT
    auto s = std::make_unique<Select>();
    if (acceptWord("DISTINCTROW")) s->quantifier = Select::Quantifier::DistinctRow;
    else if (acceptWord("DISTINCT")) s->quantifier = Select::Quantifier::Distinct;
    else acceptWord("ALL");
    if (acceptWord("TOP")) {
        // Only an unsigned run of digits counts: a number token such as 1.5 holds a character
        // outside 0-9 and is refused before the conversion.
        if (peek().type != T::Number || peek().text.find_first_not_of("0123456789") != std::string::npos)
            fail(kSyntaxInSelectList, "the SELECT statement");
        const auto n = wholeNumber(peek().text);
        if (!n) fail(kSyntaxInSelectList, "the SELECT statement (the TOP value is too large)");
        next();
        s->top = *n;
        s->topPercent = acceptWord("PERCENT");
    }
    selectList(*s);
    if (acceptWord("INTO")) {
        s->into = name(kSyntaxInSelectList, "the SELECT INTO statement");
        s->intoFile = inFile(kSyntaxInSelectList, "the SELECT INTO statement");
    }
    if (!acceptWord("FROM")) {
        // Both branches raise the same error code and differ in the text only: a statement that
        // ends here lacks its FROM, while any other token is something the select list could not
        // take in.
        if (peek().type == T::End || peek().isSymbol(";") || peek().isSymbol(")"))
            fail(kSyntaxInSelectList, "the SELECT statement (a FROM clause is required)");
        fail(kSyntaxInSelectList, "the SELECT statement");
    }
    fromList(s->from);
    if (acceptWord("WHERE")) s->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
    if (peek().isWord("GROUP")) {
        next();
        if (!acceptWord("BY")) fail(kSyntaxInGroupBy, "GROUP BY clause");
        do s->groupBy.push_back(clauseExpr(kSyntaxInGroupBy, "GROUP BY clause"));
        while (acceptSymbol(","));
    }
    if (acceptWord("HAVING")) s->having = clauseExpr(kSyntaxInWhere, "HAVING clause");
    // Unions chain to the right through the recursive call. A UNION B UNION ALL C gives A with
    // unionAll false and unionNext B, and B with unionAll true and unionNext C, so each flag
    // describes the link to the next SELECT and not the whole query.
    if (peek().isWord("UNION")) {
        next();
        s->unionAll = acceptWord("ALL");
        if (!peek().isWord("SELECT")) fail(err::SyntaxInStatement, "UNION query");
        s->unionNext = select();
        // ORDER BY of a union belongs to the last SELECT as written; keep it there.
        return s;
    }
    if (peek().isWord("ORDER")) {
        next();
        if (!acceptWord("BY")) fail(kSyntaxInOrderBy, "ORDER BY clause");
        do {
            OrderItem item;
            item.expr = clauseExpr(kSyntaxInOrderBy, "ORDER BY clause");
            // DESC sets the flag; ASC is consumed but changes nothing, being the default order.
            if (acceptWord("DESC")) item.desc = true;
            else acceptWord("ASC");
            s->orderBy.push_back(std::move(item));
        } while (acceptSymbol(","));
    }
    return s;
}

void Parser::selectList(Select& s) {
    do {
        SelectItem item;
        // Three shapes of item are told apart by looking ahead: a lone star, a table's star (t.*
        // or t!*), and an expression. The second needs three tokens of lookahead, because t.* and
        // t.a begin alike and nothing may be consumed before the choice is made.
        if (peek().isSymbol("*")) {
            next();
            item.star = true;
        } else if ((peek().type == T::Name || peek().type == T::Word) && (peek(1).isSymbol(".") || peek(1).isSymbol("!")) &&
                   peek(2).isSymbol("*")) {
            item.star = true;
            item.starTable = next().text;
            next();
            next();
        } else {
            if (!startsExpr()) fail(kSyntaxInSelectList, "the SELECT statement");
            item.expr = clauseExpr(kSyntaxInSelectList, "the SELECT statement");
            // An alias needs its AS here, unlike a table's alias in FROM.
            if (acceptWord("AS")) item.alias = name(kSyntaxInSelectList, "the SELECT statement (alias)");
        }
        s.items.push_back(std::move(item));
    } while (acceptSymbol(","));
}

void Parser::fromList(std::vector<Source>& from) {
    do from.push_back(joined());
    while (acceptSymbol(","));
    // Checks the follower without consuming it. In FROM a b c, b becomes the alias of a and c is
    // left over, which fails here as a FROM error instead of surfacing later. PIVOT is allowed
    // because the SELECT inside a TRANSFORM ends at it.
    if (!(peek().type == T::End || peek().isSymbol(";") || peek().isSymbol(")") || peek().isWord("WHERE") ||
          peek().isWord("ORDER") || peek().isWord("GROUP") || peek().isWord("HAVING") || peek().isWord("UNION") ||
          peek().isWord("SET") || peek().isWord("PIVOT")))
        fail(err::SyntaxInFrom, "FROM clause");
}

// Builds joins from left to right: a INNER JOIN b ON x LEFT JOIN c ON y becomes a LEFT join whose
// left side is the join of a and b. A join on the right side must be in parentheses, since the
// right operand is read by sourcePrimary.
Source Parser::joined() {
    Source left = sourcePrimary();
    int joins = 0;
    while (peek().isWord("INNER") || peek().isWord("LEFT") || peek().isWord("RIGHT")) {
        // Exactly kMaxJoins joins still pass. Every join makes the tree one level deeper on its
        // left, and Translator::from recurses down that side. The count is per call, so a join in
        // parentheses starts its own.
        if (++joins > kMaxJoins)
            throw Error(err::QueryTooComplex, "Query is too complex: more than " + std::to_string(kMaxJoins) +
                                                  " joins in one FROM clause near '" + excerpt() + "'.");
        Source j;
        j.kind = Source::Kind::Join;
        j.pos = left.pos;
        // Kept in upper case because Translator::from writes this word into the SQL as it stands.
        // LEFT OUTER JOIN is stored as LEFT, and OUTER after INNER is not accepted.
        j.join = upper(next().text);
        if (j.join != "INNER") acceptWord("OUTER");
        if (!acceptWord("JOIN")) fail(kSyntaxInJoin, "JOIN operation");
        // The tree built so far moves into the new node first; left is then refilled with that
        // node, ready for the next turn of the loop.
        j.left = std::make_unique<Source>(std::move(left));
        j.right = std::make_unique<Source>(sourcePrimary());
        if (!acceptWord("ON")) fail(kSyntaxInJoin, "JOIN operation");
        j.on = clauseExpr(kSyntaxInJoin, "JOIN operation");
        left = std::move(j);
    }
    // A JOIN without INNER, LEFT or RIGHT never enters the loop; caught here, it is reported as a
    // join error and not as a FROM error.
    if (peek().isWord("JOIN")) fail(kSyntaxInJoin, "JOIN operation");
    return left;
}

Source Parser::sourcePrimary() {
    Source s;
    s.pos = peek().pos;
    if (acceptSymbol("(")) {
        Nest nest(*this);
        if (peek().isWord("SELECT")) {
            s.kind = Source::Kind::Derived;
            s.sub = select();
            if (!acceptSymbol(")")) fail(err::SyntaxInFrom, "FROM clause");
            // AS is optional but the alias is not: Translator::from has no other name under which
            // to add the subquery's columns to the scope.
            acceptWord("AS");
            s.alias = name(err::SyntaxInFrom, "FROM clause");
            return s;
        }
        // Parentheses leave no trace in the tree. The inner result replaces s whole, its position
        // included, so (a) yields the same source as a, and pos is that of the first source
        // inside, not of the bracket.
        s = joined();
        if (!acceptSymbol(")")) fail(kSyntaxInJoin, "JOIN operation");
        return s;
    }
    s.name = name(err::SyntaxInFrom, "FROM clause");
    if (acceptWord("AS")) s.alias = name(err::SyntaxInFrom, "FROM clause");
    else if (atName()) s.alias = next().text;
    // The last token consumed is the alias if there is one, else the table name, so pos to end
    // spans the whole reference. Only plain tables get an end here.
    s.end = toks_[i_ - 1].end;
    return s;
}

std::unique_ptr<Insert> Parser::insert() {
    next();  // INSERT
    auto ins = std::make_unique<Insert>();
    if (!acceptWord("INTO")) fail(err::SyntaxInInsert, "INSERT INTO statement");
    // Taken before name() moves past the token, so that it points at the table's name.
    ins->tablePos = peek().pos;
    ins->table = name(err::SyntaxInInsert, "INSERT INTO statement");
    ins->file = inFile(err::SyntaxInInsert, "INSERT INTO statement");
    if (acceptSymbol("(")) {
        ins->hasColumnList = true;
        do {
            std::string col = name(err::SyntaxInInsert, "INSERT INTO statement");
            // t.f in a column list names f of the target
            if ((peek().isSymbol(".") || peek().isSymbol("!")) && (peek(1).type == T::Name || peek(1).type == T::Word)) {
                next();
                col = next().text;
            }
            ins->columns.push_back(std::move(col));
        } while (acceptSymbol(","));
        if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
    }
    // The rows come from one list of VALUES or from a SELECT, bare or in parentheses; the Insert
    // has either values or select filled, and anything else fails.
    if (acceptWord("VALUES")) {
        if (!acceptSymbol("(")) fail(err::SyntaxInInsert, "INSERT INTO statement");
        do ins->values.push_back(clauseExpr(err::SyntaxInInsert, "INSERT INTO statement"));
        while (acceptSymbol(","));
        if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
    } else if (peek().isWord("SELECT")) {
        ins->select = select();
    } else if (peek().isSymbol("(") && peek(1).isWord("SELECT")) {
        next();
        ins->select = select();
        if (!acceptSymbol(")")) fail(err::SyntaxInInsert, "INSERT INTO statement");
    } else {
        fail(err::SyntaxInInsert, "INSERT INTO statement");
    }
    return ins;
}

std::unique_ptr<Update> Parser::update() {
    next();  // UPDATE
    auto up = std::make_unique<Update>();
    if (!atName() && !peek().isSymbol("(")) fail(kSyntaxInUpdate, "UPDATE statement");
    // The target may be a join, as in UPDATE a INNER JOIN b ON ... SET ..., but not a comma list,
    // as joined() stops at the comma and SET is then missing.
    up->table = joined();
    if (!acceptWord("SET")) fail(kSyntaxInUpdate, "UPDATE statement");
    do {
        Assignment a;
        if (!atName()) fail(kSyntaxInUpdate, "UPDATE statement");
        a.column = column();
        if (!acceptSymbol("=")) fail(kSyntaxInUpdate, "UPDATE statement");
        a.value = clauseExpr(kSyntaxInUpdate, "UPDATE statement");
        up->sets.push_back(std::move(a));
    } while (acceptSymbol(","));
    if (acceptWord("WHERE")) up->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
    return up;
}

std::unique_ptr<Delete> Parser::del() {
    next();  // DELETE
    auto d = std::make_unique<Delete>();
    // Before FROM: *, t.*, or the fields that the query designer writes there (DELETE t.a,
    // t.b FROM ...), which choose no columns: rows go whole, from the table the list names.
    const size_t listStart = i_;
    bool listed = false, oneTable = true;
    if (!peek().isWord("FROM")) {
        do {
            // In a do-while, continue jumps to the condition, so the comma is still tested after a
            // star or a bare field. A break leaves the loop at the token that did not fit, and the
            // FROM test below then fails.
            if (acceptSymbol("*")) continue;
            if (!atName()) break;
            const std::string first = next().text;
            if (!(peek().isSymbol(".") || peek().isSymbol("!"))) continue;  // a bare field
            next();
            if (!acceptSymbol("*")) {
                if (!atMemberName()) break;
                next();
            }
            // The first qualified entry sets the table and later ones are compared without regard
            // to case: DELETE t.a, T.b keeps t, while DELETE t.a, u.b clears it. Bare fields and a
            // lone star have no say.
            if (!listed) d->starTable = first;
            else if (!iequals(d->starTable, first)) oneTable = false;
            listed = true;
        } while (acceptSymbol(","));
    }
    // Fields of two tables leave the table to delete from unnamed.
    if (!oneTable) d->starTable.clear();
    if (!acceptWord("FROM")) {
        // Goes back to where the list began, so the failure is raised from there and not from
        // wherever the loop stopped.
        i_ = listStart;
        fail(kSyntaxInDelete, "DELETE statement");
    }
    if (!atName() && !peek().isSymbol("(")) fail(err::SyntaxInFrom, "FROM clause");
    d->table = joined();
    // Shorter than the list in fromList: only WHERE may follow, so a comma, ORDER BY or a closing
    // bracket is refused as a FROM error.
    if (!(peek().type == T::End || peek().isSymbol(";") || peek().isWord("WHERE")))
        fail(err::SyntaxInFrom, "FROM clause");
    if (acceptWord("WHERE")) d->where = clauseExpr(kSyntaxInWhere, "WHERE clause");
    return d;
}

// DROP TABLE fills st.drop, whereas DROP INDEX is handed on as a Ddl, with the index in name and
// the table after ON in table. Translator::run picks the member to read by st.kind, so the two
// must be set together.
void Parser::drop(Statement& st) {
    next();  // DROP
    if (acceptWord("TABLE")) {
        st.kind = Statement::Kind::DropTable;
        st.drop = std::make_unique<DropTable>();
        st.drop->table = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
        return;
    }
    if (!acceptWord("INDEX")) fail(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
    st.kind = Statement::Kind::Ddl;
    st.ddl = std::make_unique<Ddl>();
    st.ddl->kind = Kind::DropIndex;
    st.ddl->name = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
    if (!acceptWord("ON")) fail(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
    st.ddl->table = name(kSyntaxInDrop, "DROP TABLE or DROP INDEX");
}

std::vector<Parameter> Parser::parameters() {
    next();  // PARAMETERS
    std::vector<Parameter> out;
    do {
        Parameter p;
        if (!atName()) fail(kSyntaxInParameters, "PARAMETERS declaration");
        std::vector<std::string> parts;
        p.name = dottedName(parts);
        FieldSpec f;
        if (!fieldType(f)) fail(kSyntaxInParameters, "PARAMETERS declaration");
        p.type = f.type;
        out.push_back(std::move(p));
    } while (acceptSymbol(","));
    // The semicolon is required and consumed here, which leaves the parser at the first word of
    // the statement the parameters belong to.
    if (!acceptSymbol(";")) fail(kSyntaxInParameters, "PARAMETERS declaration");
    return out;
}

// Fills both st.transform and st.select: the SELECT supplies the row headings and the sources, the
// Transform the value and the pivot. Translator::run passes the two on together.
void Parser::transform(Statement& st) {
    next();  // TRANSFORM
    st.kind = Statement::Kind::Transform;
    st.transform = std::make_unique<Transform>();
    st.transform->value = clauseExpr(kSyntaxInTransform, "TRANSFORM statement");
    // The value's alias is checked as a name and then dropped.
    if (acceptWord("AS")) name(kSyntaxInTransform, "TRANSFORM statement");
    if (!peek().isWord("SELECT")) fail(kSyntaxInTransform, "TRANSFORM statement");
    st.select = select();
    // Both checks wait until the SELECT has been read whole, as select() itself accepts HAVING and
    // stars.
    if (st.select->having)
        throw Error(kHavingInTransform, "Cannot use HAVING clause in TRANSFORM statement: put the condition in the WHERE clause.");
    for (const SelectItem& item : st.select->items)
        if (item.star) throw Error(kStarInCrosstab, "Cannot use '*' in a crosstab query: name the row headings' fields.");
    if (!acceptWord("PIVOT")) fail(kSyntaxInTransform, "TRANSFORM statement (PIVOT is missing)");
    ExprPtr pivot = clauseExpr(kSyntaxInTransform, "TRANSFORM statement");
    // PIVOT x IN (a, b) reads as an In expression: its list is the fixed set of columns.
    if (pivot->kind == Expr::Kind::In && !pivot->negated && !pivot->sub) {
        // args[0] is the tested expression and the list starts at 1: PIVOT q IN (1, 2) gives the
        // headings 1 and 2 and the pivot q. The headings move out first, because the next
        // assignment replaces the In node that holds them. NOT IN and IN (SELECT ...) skip this
        // and stay whole as the pivot.
        for (size_t i = 1; i < pivot->args.size(); ++i) st.transform->headings.push_back(std::move(pivot->args[i]));
        pivot = std::move(pivot->args[0]);
    }
    st.transform->pivot = std::move(pivot);
}

}  // namespace engine::sql::parser_detail
