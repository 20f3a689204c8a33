/*
 * Answers accessibility queries about a line edit by reading the live widget on each call, so no
 * copy of its text or caret can go stale. The factory at the end decides whether an object gets
 * this interface, and Qt then reaches the text and editing parts through interface_cast. Offsets
 * count QString code units, with the end offset exclusive. Insertions and deletions all go through
 * replaceText, and hit testing reuses the boxes that characterRect computes.
 */
#include "line_edit_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>

#include <algorithm>

namespace primora {

namespace {

class LineEditAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
  public:
    explicit LineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {
        // Signals are named by strings, so the compiler won't notice a misspelt signature.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return Edit()->text();
        return QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        Edit()->setText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Edit()->isReadOnly();
        state.editable = !state.readOnly;
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast must come before the conversion to void*: each base sits at its own address
        // within the object, and a plain this would point at the wrong one.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = Edit()->selectionEnd();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    // A line edit holds one selection, so adding one replaces whatever was selected.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        // QLineEdit wants a start and a length: offsets 2 and 5 become start 2, length 3.
        if (selectionIndex == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override {
        // Offsets 3 and 2 would give mid a length of -1, which means everything up to the end.
        if (startOffset > endOffset)
            return {};
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }

    // Each character's box is where the box draws it, in screen
    // coordinates; the offset after the last character has the caret's box,
    // which a magnifier follows.
    QRect characterRect(int offset) const override {
        const QString text = Edit()->text();
        if (offset < 0 || offset > text.size())
            return {};
        const QFontMetrics metrics = Edit()->fontMetrics();
        // The caret's place, as the box tells an input method: a rectangle
        // around the caret's line. The text starts there less the width of
        // what lies before the caret: the box has already aligned and
        // scrolled it.
        const QRect cursor = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // With the caret after three digits 8 pixels wide and the rectangle's middle at 44, the
        // text starts at 44 - 24 = 20; the digit at offset 1 then spans 28 to 36.
        const int start = cursor.left() + cursor.width() / 2 -
                          metrics.horizontalAdvance(text.left(Edit()->cursorPosition()));
        const int left = start + metrics.horizontalAdvance(text.left(offset));
        const int right = offset < text.size()
                              ? start + metrics.horizontalAdvance(text.left(offset + 1))
                              : left + CaretWidth();
        // A character that adds no advance, such as a combining mark, still gets a box one pixel
        // wide.
        const QRect inBox(left, cursor.top(), std::max(1, right - left), cursor.height());
        return {Edit()->mapToGlobal(inBox.topLeft()), inBox.size()};
    }
    // The character under the point, not the caret's place nearest it.
    int offsetAtPoint(const QPoint& point) const override {
        // Scrolled-out characters have boxes beyond the widget's edges, so a point outside must be
        // refused first.
        if (!Edit()->rect().contains(Edit()->mapFromGlobal(point)))
            return -1;
        for (int offset = 0; offset < characterCount(); ++offset) {
            const QRect box = characterRect(offset);
            // Only x is compared, so any height within the widget counts. QRect's right edge is
            // inclusive, left + width - 1, so neighbouring boxes share no pixel.
            if (point.x() >= box.left() && point.x() <= box.right())
                return offset;
        }
        return -1;
    }
    void scrollToSubstring(int, int endIndex) override { Edit()->setCursorPosition(endIndex); }

    // The box draws its text in one font and colour: one run of the
    // defaults, spanning the whole text.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        // The offset after the last character counts as inside, since the caret can stand there:
        // in "2100", 4 answers 0 to 4, while 5 answers the empty run 5 to 5.
        const bool inside = offset >= 0 && offset <= count;
        *startOffset = inside ? 0 : offset;
        *endOffset = inside ? count : offset;
        return {};
    }

    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, {});
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (Edit()->isReadOnly())
            return;
        const QString old = Edit()->text();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(old.size()));
        // Start is clamped first because it is the lower bound here. In "2100", -2 and 9 become 0
        // and 4; 3 and 1 become 3 and 3, a pure insertion.
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(old.size()));
        Edit()->setText(old.left(startOffset) + text + old.mid(endOffset));
        // Must follow setText, which moves the caret to the end.
        Edit()->setCursorPosition(startOffset + static_cast<int>(text.size()));
    }

  private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    int CaretWidth() const {
        return std::max(1,
                        Edit()->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, Edit()));
    }
};

} // namespace

QAccessibleInterface* CreateLineEditAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QLineEdit"))
        return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(object);
    // Other echo modes get null, because text() would return the real content behind the mask.
    return edit && edit->echoMode() == QLineEdit::Normal ? new LineEditAccessible(edit) : nullptr;
}

} // namespace primora
