#pragma once

// How the list is shown to accessibility tools by the Qt the tests are built
// with, and a way to any of its rows that holds for both.

#include <QAccessible>
#include <QtGlobal>

// Before Qt 6.8 a table of cells whose children are the rows on screen and
// the current one; from 6.8 a list of every row.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
inline constexpr QAccessible::Role ListRole = QAccessible::Table;
inline constexpr QAccessible::Role RowRole = QAccessible::Cell;
inline constexpr bool ShownRowsOnly = true;
#else
inline constexpr QAccessible::Role ListRole = QAccessible::List;
inline constexpr QAccessible::Role RowRole = QAccessible::ListItem;
inline constexpr bool ShownRowsOnly = false;
#endif

// The row, as a reader reaches one that is not on screen: through the table.
inline QAccessibleInterface* RowAt(QAccessibleInterface* list, int row) {
    return list->tableInterface()->cellAt(row, 0);
}
