#pragma once

// The viewer's statement pieces and text rules, apart from any widget.

#include <QString>
#include <QVariant>

#include "engine/value.h"

namespace viewer {

/// The statement of the builder: "SELECT " + select list (or "SELECT * " when it is empty),
/// " FROM " + table, " WHERE " + condition and " ORDER BY " + order when these are not empty.
QString BuildStatement(const QString& select, const QString& from, const QString& where, const QString& order);

/// "[" + text + "]".
QString BracketName(const QString& text);

/// The select list after picking a field: "*" is replaced, other lists get a comma and the field.
QString AppendField(const QString& selectList, const QString& field);

/// The order after a click on a heading whose field is `field` (bracketed): field + " DESC" unless
/// the order is exactly that, then the field alone.
QString ToggleOrder(const QString& order, const QString& field);

/// True for a column whose field name holds "DATE" in any letter case.
bool IsDateColumn(const QString& dataField);

/// A date in the format "c": the locale's short date and long time; the date alone at midnight,
/// the time alone on day 0 (1899-12-30).
QString FormatC(const engine::DateTime& d);

/// A value as the grid shows it (dates in the stored form unless formatted; Doubles with 15
/// significant digits, Singles with 7).
QString DisplayText(const engine::Value& v);

/// `d` with at most `digits` significant digits, in exponent form where those cannot show it.
QString jetNumberText(double d, int digits);

/// The value a text typed into a cell of a field of type `type` stands for. Text that does not
/// read as the type is passed on as text, for the engine to refuse with its own message.
engine::Value ValueFromText(const QString& text, int type);

}  // namespace viewer
