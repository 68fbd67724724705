#pragma once

// The Jet functions a statement may call, and the SQL functions they become.

#include <string>
#include <string_view>

namespace engine::sql {

/// How a Jet function is emitted: the registered SQL function (or SQLite aggregate) and its arity.
struct FunctionInfo {
    const char* jetName;
    const char* sqlName;
    int minArgs;
    int maxArgs;
    enum Result { Any, Text, Number, Date } result;
    bool aggregate = false;
};

/// The Jet function of that name (letter case ignored), or nullptr when Jet has none.
const FunctionInfo* findFunction(std::string_view jetName);

/// Jet's number for the error text a function or operator failed with (Overflow 6, invalid
/// procedure call 5, ...); 0 when the text is none of theirs.
int expressionErrorNumber(std::string_view message);

}  // namespace engine::sql
