#pragma once

// What PrimeListView offers accessibility tools: a list of one column whose
// rows are made only when a tool asks for them, with the table interface, so
// that a tool learns the row count, the selected row and any row by index
// without walking the rows. Built with a Qt before 6.8, it is a table whose
// children are only the rows on screen and the current one. It keeps few row
// objects at a time, whatever the tool walks, and never drops one that is on
// screen or current. It does not let tools edit the list.

class QAccessibleInterface;
class QObject;
class QString;

namespace primora {

class PrimeListView;

// The factory that QAccessible asks for a PrimeListView's interface.
QAccessibleInterface* CreatePrimeListAccessible(const QString& className, QObject* object);
// Tells accessibility tools that the view's current row is selected, and
// focused where the view has the focus.
void NotifyCurrentRow(PrimeListView& view);
// Forgets the rows' objects, whose entries are gone; nothing where no tool
// has asked for the view's interface.
void DropAccessibleRows(PrimeListView& view);

} // namespace primora
