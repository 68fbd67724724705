#pragma once

#include <Qt>
#include <optional>

class QCheckBox;

namespace ui {

/// Check-box values as the pages speak of them. Qt numbers the same states differently
/// (Unchecked 0, PartiallyChecked 1, Checked 2); translate only through the functions below.
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;
inline constexpr int kGrayed = 2;

/// The Qt state of a page value; any value other than 1 or 2 is unchecked.
Qt::CheckState toQtState(int value);
/// The page value of a Qt state.
int fromQtState(Qt::CheckState state);

/// Sets a box to a page value. A grayed value makes the box tri-state first, since Qt refuses
/// the partial state on a two-state box; checked or unchecked makes it two-state again, since only
/// the program grays a box and the operator's clicks go between checked and unchecked.
void setCheckValue(QCheckBox* box, int value);
/// The page value a box shows.
int checkValue(const QCheckBox* box);

/// 1 for true, 0 for false or no value (a Null field property).
int BoolToCheck(std::optional<bool> value);
/// True only for the checked value 1; grayed (2) is not checked.
bool IsChecked(int value);
/// IsChecked of the value a box shows.
bool IsChecked(const QCheckBox* box);

}  // namespace ui
