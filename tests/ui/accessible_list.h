#pragma once

// How the list is shown to accessibility tools by the Qt the tests are built
// with, and a way to any of its rows that holds for both.

#include <QAccessible>
#include <QtGlobal>

// Before Qt 6.8 a table of cells, from 6.8 a list of items; either way its
// children are the rows on screen and the current one.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
inline constexpr QAccessible::Role ListRole = QAccessible::Table;
inline constexpr QAccessible::Role RowRole = QAccessible::Cell;
#else
inline constexpr QAccessible::Role ListRole = QAccessible::List;
inline constexpr QAccessible::Role RowRole = QAccessible::ListItem;
#endif

// The row, as a reader reaches one that is not on screen: through the table.
inline QAccessibleInterface* RowAt(QAccessibleInterface* list, int row) {
    return list->tableInterface()->cellAt(row, 0);
}
