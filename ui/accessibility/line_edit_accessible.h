#pragma once

// What a QLineEdit offers accessibility tools in this program, in place of
// Qt's own: the same role, states, texts and text interface, except that the
// text's attribute run spans the whole text. Qt's answers an empty run at
// every offset, and a screen reader that reads a line run by run then drops
// its last character ("2100" is read as "210"). Characters are placed where
// the box draws them, also when it aligns its text to the right, and a point
// answers the character under it. It handles
// normal echo only, as the window's boxes use.

class QAccessibleInterface;
class QObject;
class QString;

namespace primora {

// The factory that QAccessible asks for a QLineEdit's interface.
QAccessibleInterface* CreateLineEditAccessible(const QString& className, QObject* object);

} // namespace primora
