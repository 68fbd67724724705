/*
 * Converts loosely typed values to Long codes and uses those codes to read or set the selection of
 * combo boxes and lists. Both Set_Value overloads share one template, which gets the control's own
 * way of reading and selecting an entry as function pointers. Its conversion goes through toLong,
 * and every numeric path there ends in the same rounding and range check.
 */
#include "schema/field_types.h"

#include <QComboBox>
#include <QListWidget>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "database/reporter.h"
#include "engine/engine.h"
#include "schema/page_support.h"
#include "ui/widgets.h"

namespace schema {

namespace {

// The range is tested after rounding: 2147483647.4 becomes 2147483647 and passes, while
// 2147483647.5 becomes 2147483648 and is refused. The bounds are those of 32 bits even where the
// platform's long is wider. Infinity and NaN are refused before the cast, which would be undefined
// for them.
long checkedLong(double value, const QVariant& original, const QString& what) {
    // nearbyint rounds halves to even under the default rounding mode, as the old conversion did.
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<std::int32_t>::min()) ||
        rounded > double(std::numeric_limits<std::int32_t>::max()))
        throw std::out_of_range(QString("The %1 %2 is too large for a Long.").arg(what, original.toString()).toStdString());
    return static_cast<long>(rounded);
}

template <class Control>
void selectByCode(Control* a_ctl, const QVariant& al_code, database::Reporter& reporter, int count,
                  long (*codeAt)(const Control*, int), void (*select)(Control*, int)) {
    try {
        // Clearing comes first, so each early return, a failed conversion and a code without an
        // entry all end with nothing selected. It can raise the selection signal too, so a handler
        // may run once for the clearing and again for the pick.
        select(a_ctl, -1);
        if (al_code.isNull()) return;
        const long code = toLong(al_code, "code");
        if (code < 0) return;
        for (int i = 0; i < count; ++i) {
            if (codeAt(a_ctl, i) == code) {
                select(a_ctl, i);
                return;
            }
        }
    } catch (...) {
        database::reportCurrentError(reporter, "SetValue");
    }
}

long comboCode(const QComboBox* c, int i) { return c->itemData(i).toInt(); }
long listCode(const QListWidget* l, int i) { return l->item(i)->data(Qt::UserRole).toInt(); }
void comboSelect(QComboBox* c, int i) { c->setCurrentIndex(i); }
void listSelect(QListWidget* l, int i) { ui::selectRow(l, i); }

}  // namespace

QString typeLegend() {
    return QStringLiteral(
        "1=Boolean\r\n2=Byte\r\n3=Integer\r\n4=LongIntger\r\n5=Currency\r\n6=Single\r\n7=Double\r\n8=Date\r\n"
        "9=\r\n10=TEXT\r\n11=LongBina\r\nry\r\n12=Memo\r\n");
}

// The value's stored type decides the path. For example, the text " 12.5 " is trimmed, read as
// 12.5 and rounded to 12; an empty text is refused as not a number.
long toLong(const QVariant& value, const QString& what) {
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: return checkedLong(value.toDouble(), value, what);
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!ok) throw std::invalid_argument(QString("The %1 '%2' is not a number.").arg(what, value.toString()).toStdString());
        return checkedLong(number, value, what);
    }
    default: {
        bool ok = false;
        const qlonglong whole = value.toLongLong(&ok);
        if (!ok) throw std::invalid_argument(QString("The %1 '%2' is not a number.").arg(what, value.toString()).toStdString());
        // A double cannot hold every 64-bit whole number exactly, but it does hold each one within
        // the Long range, so no accepted value changes here.
        return checkedLong(double(whole), value, what);
    }
    }
}

// Emptying and filling can raise the combo box's selection signal; FieldsPage blocks its signals
// around this call so that no pick is handled.
void LoadFieldTypeList(QComboBox* list) {
    list->clear();
    for (const FieldTypeEntry& type : kFieldTypes) {
        list->addItem(QString::fromLatin1(type.text));
        list->setItemData(list->count() - 1, QVariant::fromValue<int>(int(type.code)));
    }
    // The toolkit selects the first entry added; the list starts with no type picked.
    list->setCurrentIndex(-1);
}

long Get_Value(const QComboBox* a_ctl) {
    const int index = a_ctl->currentIndex();
    return index > -1 ? comboCode(a_ctl, index) : kNoCode;
}

long Get_Value(const QListWidget* a_ctl) {
    const int index = selectedRow(a_ctl);
    return index > -1 ? listCode(a_ctl, index) : kNoCode;
}

void Set_Value(QComboBox* a_ctl, const QVariant& al_code, database::Reporter& reporter) {
    selectByCode<QComboBox>(a_ctl, al_code, reporter, a_ctl->count(), comboCode, comboSelect);
}

void Set_Value(QListWidget* a_ctl, const QVariant& al_code, database::Reporter& reporter) {
    selectByCode<QListWidget>(a_ctl, al_code, reporter, a_ctl->count(), listCode, listSelect);
}

bool sizeApplies(long code) { return code == engine::dbText || code == engine::dbMemo; }

// With nothing selected Get_Value gives kNoCode, which sizeApplies turns down, so both controls
// are disabled without a separate test.
void EnableFieldProperties(const QComboBox* types, QWidget* size, QWidget* allowZeroLength) {
    const bool enabled = sizeApplies(Get_Value(types));
    allowZeroLength->setEnabled(enabled);
    size->setEnabled(enabled);
}

}  // namespace schema
