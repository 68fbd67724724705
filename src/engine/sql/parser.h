#pragma once

// Recursive-descent parser for Jet SQL: tokens in, a Statement out. Names are not resolved here.

#include <string_view>

#include "engine/sql/ast.h"

namespace engine::sql {

/// Parses one statement (an optional trailing ';' allowed). Raises engine::Error with Jet's
/// clause-specific syntax numbers, the description quoting the faulty part.
ast::Statement parse(std::string_view text);

/// Parses one expression standing alone (no statement around it), as a field's validation rule
/// or default value is written. Raises 3075 quoting the text when it is not one expression.
ast::ExprPtr parseExpression(std::string_view text);

}  // namespace engine::sql
