/*
 * Converts between page values and Qt states through one pair of switches, which the functions
 * that read or set a box go through too.
 */
#include "ui/checkbox.h"

#include <QCheckBox>

namespace ui {

Qt::CheckState toQtState(int value) {
    switch (value) {
    case kChecked: return Qt::Checked;
    case kGrayed: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
    }
}

int fromQtState(Qt::CheckState state) {
    switch (state) {
    case Qt::Checked: return kChecked;
    case Qt::PartiallyChecked: return kGrayed;
    default: return kUnchecked;
    }
}

void setCheckValue(QCheckBox* box, int value) {
    const Qt::CheckState state = toQtState(value);
    if (state == Qt::PartiallyChecked) box->setTristate(true);
    box->setCheckState(state);
    // Tri-state goes off only after the new state is set, so a grayed box has already left the
    // partial state when it becomes two-state.
    if (state != Qt::PartiallyChecked) box->setTristate(false);
}

int checkValue(const QCheckBox* box) { return fromQtState(box->checkState()); }

int BoolToCheck(std::optional<bool> value) { return value.value_or(false) ? kChecked : kUnchecked; }

bool IsChecked(int value) { return value == kChecked; }

bool IsChecked(const QCheckBox* box) { return IsChecked(checkValue(box)); }

}  // namespace ui
