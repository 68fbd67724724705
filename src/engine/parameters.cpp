// Parameters of statements and stored queries: listing them, reading the values given for them as
// their types, and binding those values to the statements a translation is run as.

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/constraints.h"
#include "engine/internal.h"
#include "engine/sql/dates.h"
#include "engine/sql/text_order.h"

namespace engine {

namespace detail {

namespace {

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
    return out;
}

[[noreturn]] void refuse(const sql::ParameterSpec& p, const Value& given, int type) {
    throw Error(err::ConversionError, "Data type conversion error: the value '" + given.asText() + "' given for the parameter '" + p.name +
                                          "' does not read as " + (type == dbDate ? "a date" : "a " + typeName(type) + " value") + ".");
}

// A number as text: the whole text in plain decimal (blanks around it allowed).
std::optional<double> number(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (!*begin) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    // strtod also reads hexadecimal, "inf" and "nan", which Jet does not take as numbers.
    for (const char* c = begin; c < end; ++c)
        if (*c == 'x' || *c == 'X' || *c == 'n' || *c == 'N' || *c == 'i' || *c == 'I') return std::nullopt;
    return d;
}

// The name without its brackets: [Forms]![Sales by Year Dialog]![BeginningDate] as an operator
// may type it, Forms!Sales by Year Dialog!BeginningDate.
std::string unbracketed(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '[' && c != ']') out += c;
    return out;
}

// Whether a value given under `name` is one for the parameter `p`: its name read as the dialect
// reads names, or the same but for brackets.
bool namesParameter(const std::string& name, const std::string& parameter) {
    return sql::sameText(sql::parameterName(name), parameter) || sql::sameText(unbracketed(name), unbracketed(parameter));
}

bool namesParameter(const std::string& name, const sql::ParameterSpec& p) { return namesParameter(name, p.name); }

}  // namespace

Value parameterValue(const sql::ParameterSpec& p, const Value& given) {
    const int type = p.type ? p.type : p.contextType;
    const std::string* text = given.textIf();
    if (!text || given.isNull()) return given;  // a value of a type of its own is bound as it is
    switch (type) {
    case dbDate:
        if (auto d = sql::parseJetDate(*text)) return Value::date(*d);
        refuse(p, given, type);
    case dbBoolean: {
        for (const char* yes : {"True", "Yes", "On"})
            if (sql::sameText(*text, yes)) return Value::boolean(true);
        for (const char* no : {"False", "No", "Off"})
            if (sql::sameText(*text, no)) return Value::boolean(false);
        if (auto d = number(*text)) return Value::boolean(*d != 0);
        refuse(p, given, type);
    }
    case dbByte:
    case dbInteger:
    case dbLong: {
        // Rounded half to even into a whole number, as Jet converts; beyond the type's range refused.
        const auto d = number(*text);
        const double low = type == dbByte ? 0 : type == dbInteger ? -32768 : -2147483648.0;
        const double high = type == dbByte ? 255 : type == dbInteger ? 32767 : 2147483647.0;
        if (!d) refuse(p, given, type);
        const double r = std::nearbyint(*d);
        if (r < low || r > high)
            throw Error(err::Overflow, "Overflow: the value '" + *text + "' given for the parameter '" + p.name + "' is beyond the range of " +
                                           typeName(type) + ".");
        return Value::longInt(static_cast<std::int32_t>(r));
    }
    case dbCurrency:
        if (auto c = Currency::parse(*text)) return Value::currency(*c);
        refuse(p, given, type);
    case dbSingle:
    case dbDouble:
        if (auto d = number(*text)) return Value::dbl(*d);
        refuse(p, given, type);
    default:
        return given;
    }
}

std::vector<Value> parameterValues(const std::vector<sql::ParameterSpec>& specs, const ParameterValues& given) {
    std::vector<Value> out;
    std::vector<std::string> missing;
    for (const sql::ParameterSpec& p : specs) {
        const Value* v = nullptr;
        for (const auto& [name, value] : given)
            if (namesParameter(name, p)) v = &value;
        if (!v) missing.push_back(p.name);
        else if (missing.empty()) out.push_back(parameterValue(p, *v));
    }
    if (!missing.empty())
        throw Error(err::TooFewParameters, "Too few parameters. Expected " + std::to_string(missing.size()) + ". No value was given for " +
                                               listed(missing) + ".");
    return out;
}

void checkParameterNames(const std::vector<sql::ParameterSpec>& specs, const ParameterValues& given) {
    std::vector<std::string> unknown, known;
    for (const sql::ParameterSpec& p : specs) known.push_back(p.name);
    for (const auto& g : given) {
        bool found = false;
        for (const sql::ParameterSpec& p : specs) found = found || namesParameter(g.first, p);
        if (!found) unknown.push_back(g.first);
    }
    if (unknown.empty()) return;
    throw Error(err::ItemNotFound, "Item not found in this collection: the statement has no parameter " + listed(unknown) +
                                       (known.empty() ? std::string(" (it has none).") : " (its parameters: " + listed(known) + ")."));
}

void bindParameters(Statement& st, const std::vector<Value>& values) {
    const int slots = sqlite3_bind_parameter_count(st.get());
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = sql::kParameterBase + static_cast<int>(i) + 1;
        if (at <= slots) bindValue(st, at, values[i]);
    }
}

BoundTranslation translateBound(DatabaseImpl& d, const std::string& text, bool failOnError, const ParameterValues& given, DatabaseImpl* host) {
    BoundTranslation out;
    try {
        out.tr = translateFor(d, text, failOnError, host, sql::Parameters::Bind, &given);
    } catch (const Error& e) {
        // A crosstab reading its headings stops at the first parameter without a value: count
        // every one the statement has.
        if (e.number() != err::TooFewParameters) throw;
        parameterValues(translateFor(d, text, failOnError, host, sql::Parameters::List).parameters, given);
        throw;
    }
    out.values = parameterValues(out.tr.parameters, given);
    checkParameterNames(out.tr.parameters, given);
    return out;
}

std::vector<Parameter> parametersOf(DatabaseImpl& d, const std::string& text) {
    std::vector<Parameter> out;
    for (const sql::ParameterSpec& p : translateFor(d, text, true, nullptr, sql::Parameters::List).parameters)
        out.push_back({p.name, p.type ? p.type : dbText, p.type != 0});
    return out;
}

}  // namespace detail

bool NamesParameter(const std::string& given, const Parameter& p) { return detail::namesParameter(given, p.name); }

}  // namespace engine
