// The members of Field: a field of a table, an index or a recordset, or one not yet appended.
// A table field's properties are read from the file and changed through the engine's schema
// changes; the others' are their own.

#include "engine/internal.h"

namespace engine {

using namespace detail;

// ---- Field ----

Field::Field() : p_(std::make_shared<FieldImpl>()) {}

std::string Field::Name() const { return p_->current().name; }

void Field::SetName(const std::string& name) {
    switch (p_->owner) {
    case FieldImpl::Owner::Table:
        p_->table->database().renameField(p_->table->name, p_->current().name, name);
        p_->def.name = name;
        return;
    case FieldImpl::Owner::Index: {
        // Renaming a field of an index points the index at another field of the table.
        auto fields = p_->index->current().fields;
        bool found = false;
        for (auto& f : fields)
            if (sameName(f.name, p_->def.name)) {
                f.name = name;
                found = true;
            }
        if (!found) gone("the field '" + p_->def.name + "' is no longer in the index '" + p_->index->def.name + "'");
        p_->index->table->database().setIndexFields(p_->index->table->name, p_->index->def.name, fields);
        p_->def.name = name;
        return;
    }
    case FieldImpl::Owner::Recordset:
        readOnly("Name");
    default:
        p_->def.name = name;
    }
}

int Field::Type() const { return p_->current().type; }

void Field::SetType(int type) {
    if (p_->owner != FieldImpl::Owner::None) readOnly("Type");
    p_->def.type = type;
}

long Field::Size() const {
    const FieldDef& d = p_->current();
    if (p_->owner == FieldImpl::Owner::None && d.size == 0) return defaultSize(d.type);
    return d.size;
}

void Field::SetSize(long size) {
    if (p_->owner != FieldImpl::Owner::None) readOnly("Size");
    p_->def.size = size;
}

long Field::Attributes() const {
    const FieldDef& d = p_->current();
    // A new field shows the attributes it will get when appended.
    if (p_->owner == FieldImpl::Owner::None && d.attributes == 0 && d.type != 0) return defaultAttributes(d.type);
    return d.attributes;
}

namespace {

// Changes one property of an appended table field through the engine.
template <typename Set>
void changeTableField(FieldImpl& f, Set set) {
    FieldDef d = f.current();
    set(d);
    f.table->database().changeField(f.table->name, d.name, d);
}

// Jet keeps no default or rule for a linked table's field (they are the source table's business).
void refuseOnLink(FieldImpl& f, const char* property) {
    const TableMeta& t = f.table->meta(false);
    if (t.kind == TableMeta::Kind::Link)
        throw Error(err::RuleOnLinkedField, std::string("The ") + property + " of the field '" + f.def.name + "' of the linked table '" + t.name +
                                                "' cannot be set here; set it on the table in '" + connectFile(t.connect) + "'.");
}

// A default or rule: kept by a new field, changed through the engine on a native table's.
void setRuleProperty(FieldImpl& f, const char* property, std::string FieldDef::*member, const std::string& value) {
    if (f.owner == FieldImpl::Owner::Table) {
        refuseOnLink(f, property);
        return changeTableField(f, [&](FieldDef& d) { d.*member = value; });
    }
    if (f.owner != FieldImpl::Owner::None) readOnly(property);
    f.def.*member = value;
}

}  // namespace

void Field::SetAttributes(long attributes) {
    if (p_->owner == FieldImpl::Owner::Table) return changeTableField(*p_, [&](FieldDef& d) { d.attributes = attributes; });
    if (p_->owner == FieldImpl::Owner::Index || p_->owner == FieldImpl::Owner::Recordset) readOnly("Attributes");
    p_->def.attributes = attributes;
}

bool Field::Required() const { return p_->current().required; }

void Field::SetRequired(bool required) {
    if (p_->owner == FieldImpl::Owner::Table) return changeTableField(*p_, [&](FieldDef& d) { d.required = required; });
    if (p_->owner != FieldImpl::Owner::None) readOnly("Required");
    p_->def.required = required;
}

bool Field::AllowZeroLength() const { return p_->current().allowZeroLength; }

void Field::SetAllowZeroLength(bool allow) {
    if (p_->owner == FieldImpl::Owner::Table) return changeTableField(*p_, [&](FieldDef& d) { d.allowZeroLength = allow; });
    if (p_->owner != FieldImpl::Owner::None) readOnly("AllowZeroLength");
    p_->def.allowZeroLength = allow;
}

int Field::OrdinalPosition() const {
    if (p_->owner == FieldImpl::Owner::Table) {
        const auto& fields = p_->table->meta().fields;
        for (size_t i = 0; i < fields.size(); ++i)
            if (sameName(fields[i].name, p_->def.name)) return static_cast<int>(i);
        gone("the field '" + p_->def.name + "' no longer exists in table '" + p_->table->name + "'");
    }
    if (p_->owner == FieldImpl::Owner::Recordset) return p_->column;
    return 0;
}

std::string Field::ValidationText() const { return p_->current().validationText; }

void Field::SetValidationText(const std::string& text) {
    if (p_->owner == FieldImpl::Owner::Table) return changeTableField(*p_, [&](FieldDef& d) { d.validationText = text; });
    if (p_->owner != FieldImpl::Owner::None) readOnly("ValidationText");
    p_->def.validationText = text;
}

std::string Field::DefaultValue() const { return p_->current().defaultValue; }

void Field::SetDefaultValue(const std::string& value) { setRuleProperty(*p_, "DefaultValue", &FieldDef::defaultValue, value); }

std::string Field::ValidationRule() const { return p_->current().validationRule; }

void Field::SetValidationRule(const std::string& rule) { setRuleProperty(*p_, "ValidationRule", &FieldDef::validationRule, rule); }

Value Field::GetValue() const {
    if (p_->owner != FieldImpl::Owner::Recordset)
        throw Error(err::RecordsetFieldOnly, "The field '" + p_->def.name + "' has a value only in a recordset.");
    return Recordset(p_->rs).GetValue(p_->column);
}

}  // namespace engine
