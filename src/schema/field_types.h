#pragma once

// The field types the Fields page offers, and the coded list entries it relies on: list and combo
// box entries whose item data (Qt::UserRole) carries a Long code beside the entry's text.

#include <QString>
#include <QVariant>
#include <array>

#include "engine/engine.h"

class QComboBox;
class QListWidget;
class QWidget;

namespace database {
class Reporter;
}

namespace schema {

/// One offered type: the entry text and the engine's data-type code.
struct FieldTypeEntry {
    const char* text;
    long code;
};

/// The offered types in the order they are listed. The fixed-length binary type (9) is not offered.
inline constexpr std::array<FieldTypeEntry, 11> kFieldTypes{{{"Boolean", engine::dbBoolean},
                                                             {"Byte", engine::dbByte},
                                                             {"Integer", engine::dbInteger},
                                                             {"Long Integer", engine::dbLong},
                                                             {"Currency", engine::dbCurrency},
                                                             {"Single", engine::dbSingle},
                                                             {"Double", engine::dbDouble},
                                                             {"Date", engine::dbDate},
                                                             {"Text", engine::dbText},
                                                             {"LongBinary", engine::dbLongBinary},
                                                             {"Memo", engine::dbMemo}}};

/// The code standing for "no entry selected".
inline constexpr long kNoCode = -1;

/// The fixed text of the Fields page's hidden type legend (Text1): thirteen lines, each ended by a
/// carriage return and line feed.
QString typeLegend();

/// Empties `list`, then adds the offered types in order, each with its code as item data.
void LoadFieldTypeList(QComboBox* list);

/// The item data of the selected entry as a Long; kNoCode when no entry is selected or the list
/// is empty.
long Get_Value(const QComboBox* a_ctl);
long Get_Value(const QListWidget* a_ctl);

/// Clears the selection, then selects the first entry whose item data equals `al_code`. A negative
/// or null code, or a code no entry carries, leaves no entry selected. A code that is not a whole
/// number within the Long range is reported with the label "SetValue"; the selection then stays
/// cleared. Selecting raises the control's selection signal as an operator's pick would.
void Set_Value(QComboBox* a_ctl, const QVariant& al_code, database::Reporter& reporter);
void Set_Value(QListWidget* a_ctl, const QVariant& al_code, database::Reporter& reporter);

/// A value converted to a Long as the page's conversions do: whole numbers as they are, numbers
/// with a fraction rounded to the nearest (halves to even), number texts (blanks around them
/// allowed) likewise, True as -1 and False as 0. Throws std::invalid_argument naming `what` and the
/// value when it is not a number, std::out_of_range when it lies outside the Long range.
long toLong(const QVariant& value, const QString& what);

/// True for the types whose size and allow-zero-length setting the page offers: Text and Memo.
bool sizeApplies(long code);

/// Enables the size box and the "Allow zero length" box for the type selected in `types` when it
/// is Text or Memo, and disables both for every other type and for no selection.
void EnableFieldProperties(const QComboBox* types, QWidget* size, QWidget* allowZeroLength);

}  // namespace schema
