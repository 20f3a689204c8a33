#include "prime_list_accessible.h"

#include "prime_list.h"
#include "prime_list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace primora {

namespace {

// How readers see the list, chosen by the Qt it is built with. Its children
// are only the rows on screen and the current one, which a reader reviewing
// the screen visits; it offers no Selection, which would send a reader to
// the cells at its corners instead, and a List's items are no cells. Before
// 6.8 Qt's AT-SPI bridge gives no object attributes, and Orca 43 counts a
// List by asking for every child: there the list is a Table of cells,
// counted by its rows. From 6.8 it is a List of items, whose size readers
// take from its attributes; Orca 48 drops a table's name when the focus goes
// straight on to a cell.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
constexpr bool ListOfItems = false;
#else
constexpr bool ListOfItems = true;
#endif

// Whether the row is off screen: not among those the view shows whole.
bool IsOffScreen(const PrimeListView& view, std::int64_t row) {
    const std::int64_t top = view.TopIndex();
    return row < top || row >= top + view.VisibleRowCount();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Object attributes a reader takes a set's size and a member's place from
// before it counts the members itself, which it does among those shown.
QVariant SetAttributes(std::int64_t count, int row = -1) {
    QHash<QString, QString> attributes{{QStringLiteral("setsize"), QString::number(count)}};
    if (row >= 0)
        attributes.insert(QStringLiteral("posinset"), QString::number(row + 1));
    return QVariant::fromValue(attributes);
}
#endif

// One row, a cell of the list's one column, created only when a tool asks
// for it.
class PrimeListItemAccessible final : public QAccessibleInterface,
                                      public QAccessibleTableCellInterface
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    ,
                                      public QAccessibleAttributesInterface
#endif
{
  public:
    PrimeListItemAccessible(PrimeListView* view, int row) : view_(view), row_(row) {}

    const PrimeListView* View() const {
        return view_.data();
    }

    bool isValid() const override {
        return view_ && row_ < view_->List().Count();
    }
    QObject* object() const override {
        return nullptr;
    }
    QWindow* window() const override {
        return view_ ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override {
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override {
        return nullptr;
    }
    int childCount() const override {
        return 0;
    }
    int indexOfChild(const QAccessibleInterface*) const override {
        return -1;
    }
    QAccessible::Role role() const override {
        return ListOfItems ? QAccessible::ListItem : QAccessible::Cell;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid())
            return {};
        return QString::fromStdString(view_->List().TextAt(row_));
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        const bool current = view_->CurrentIndex() == row_;
        state.selected = current;
        state.focused = current && view_->hasFocus();
        state.offscreen = IsOffScreen(*view_, row_);
        state.invisible = state.offscreen;
        return state;
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const int height = view_->RowHeight();
        const std::int64_t offset = (row_ - view_->TopIndex()) * height;
        if (offset < INT_MIN / 2 || offset > INT_MAX / 2)
            return {};
        const QWidget* viewport = view_->viewport();
        return {viewport->mapToGlobal(QPoint(0, static_cast<int>(offset))),
                QSize(viewport->width(), height)};
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (type == QAccessible::AttributesInterface)
            return static_cast<QAccessibleAttributesInterface*>(this);
#endif
        return nullptr;
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        if (key != QAccessible::Attribute::Custom || !isValid())
            return {};
        return SetAttributes(view_->List().Count(), row_);
    }
#endif

    bool isSelected() const override {
        return isValid() && view_->CurrentIndex() == row_;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        return {};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        return {};
    }
    int columnIndex() const override {
        return 0;
    }
    int rowIndex() const override {
        return row_;
    }
    int columnExtent() const override {
        return 1;
    }
    int rowExtent() const override {
        return 1;
    }
    QAccessibleInterface* table() const override {
        return parent();
    }

  private:
    QPointer<PrimeListView> view_;
    int row_;
};

// Row objects kept at most, besides those on screen and the current one:
// enough for what a screen reader reads around its current row, while a
// client that walks a list of millions through its table stays this small.
constexpr std::size_t MaxRowInterfaces = 1024;

class PrimeListAccessible final : public QAccessibleWidget,
                                  public QAccessibleTableInterface
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    ,
                                  public QAccessibleAttributesInterface
#endif
{
  public:
    explicit PrimeListAccessible(PrimeListView* view)
        : QAccessibleWidget(view, ListOfItems ? QAccessible::List : QAccessible::Table) {}
    ~PrimeListAccessible() override {
        DropRows();
    }

    int childCount() const override {
        const auto [first, end] = ShownRows();
        return static_cast<int>(end - first) + (CurrentApart() ? 1 : 0);
    }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The current row apart from those on screen comes in its place
        // before or after them.
        const auto [first, end] = ShownRows();
        const std::int64_t current = View()->CurrentIndex();
        if (CurrentApart() && current < first)
            return Row(index == 0 ? current : first + index - 1);
        return Row(first + index < end ? first + index : current);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const PrimeListItemAccessible*>(child);
        if (!item || item->View() != View() || !item->isValid())
            return -1;
        const int row = item->rowIndex();
        const auto [first, end] = ShownRows();
        const std::int64_t current = View()->CurrentIndex();
        const int before = CurrentApart() && current < first ? 1 : 0;
        if (row >= first && row < end)
            return static_cast<int>(row - first) + before;
        if (row == current)
            return before ? 0 : static_cast<int>(end - first);
        return -1;
    }

    // The row at the point, or, on the list's frame, its scroll bar or below
    // its rows, the row on screen nearest: a tool may look for the rows on
    // screen at a table's corners. Below the rows is not only a short list's
    // empty space: scrolled to its end, a list whose height is no whole
    // number of rows has a strip there.
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto [first, end] = ShownRows();
        if (first == end || !rect().contains(x, y))
            return nullptr;
        const QWidget* viewport = View()->viewport();
        const int height = viewport->height();
        if (height <= 0)
            return nullptr;
        const int offset = std::clamp(viewport->mapFromGlobal(QPoint(x, y)).y(), 0, height - 1);
        return Row(std::min(first + offset / View()->RowHeight(), end - 1));
    }

    // The current row, as Qt's own item views answer.
    QAccessibleInterface* focusChild() const override {
        return View()->hasFocus() ? CurrentRow() : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (type == QAccessible::AttributesInterface)
            return static_cast<QAccessibleAttributesInterface*>(this);
#endif
        return QAccessibleWidget::interface_cast(type);
    }

    // The table: one column, a row per entry, at most the current row selected.
    QAccessibleInterface* caption() const override {
        return nullptr;
    }
    QAccessibleInterface* summary() const override {
        return nullptr;
    }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 && row >= 0 && row < rowCount() ? Row(row) : nullptr;
    }
    int selectedCellCount() const override {
        return selectedRowCount();
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        QAccessibleInterface* row = CurrentRow();
        return row ? QList<QAccessibleInterface*>{row} : QList<QAccessibleInterface*>{};
    }
    QString columnDescription(int) const override {
        return {};
    }
    QString rowDescription(int) const override {
        return {};
    }
    int selectedColumnCount() const override {
        return 0;
    }
    int selectedRowCount() const override {
        return CurrentRow() ? 1 : 0;
    }
    int columnCount() const override {
        return 1;
    }
    int rowCount() const override {
        return CapToInt(View()->List().Count());
    }
    QList<int> selectedColumns() const override {
        return {};
    }
    QList<int> selectedRows() const override {
        return CurrentRow() ? QList<int>{static_cast<int>(View()->CurrentIndex())} : QList<int>{};
    }
    bool isColumnSelected(int) const override {
        return false;
    }
    bool isRowSelected(int row) const override {
        return CurrentRow() && View()->CurrentIndex() == row;
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        View()->SetCurrentIndex(row);
        return true;
    }
    // One entry is always selected once chosen, as in a plain list box.
    bool selectColumn(int) override {
        return false;
    }
    bool unselectRow(int) override {
        return false;
    }
    bool unselectColumn(int) override {
        return false;
    }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        return key == QAccessible::Attribute::Custom ? SetAttributes(View()->List().Count())
                                                     : QVariant();
    }
#endif

    // Deletes every row object, as when the list is cleared.
    void DropRows() {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
        madeOrder_.clear();
    }

  private:
    PrimeListView* View() const {
        return static_cast<PrimeListView*>(widget());
    }

    QAccessibleInterface* CurrentRow() const {
        const std::int64_t current = View()->CurrentIndex();
        return current >= 0 && current < View()->List().Count() && current <= INT_MAX ? Row(current)
                                                                                      : nullptr;
    }

    // The rows on screen, as [first, end): those not off screen.
    std::pair<std::int64_t, std::int64_t> ShownRows() const {
        const std::int64_t top = View()->TopIndex();
        return {top,
                std::max(top, std::min(View()->List().Count(), top + View()->VisibleRowCount()))};
    }
    // Whether the current row is one more child, not being on screen.
    bool CurrentApart() const {
        const std::int64_t current = View()->CurrentIndex();
        return current >= 0 && current < View()->List().Count() && IsOffScreen(*View(), current);
    }
    bool KeepsRow(std::int64_t row) const {
        return row == View()->CurrentIndex() || !IsOffScreen(*View(), row);
    }

    // A row asked for again while its object is kept is the same object; an
    // object is dropped, oldest first, only once it is neither on screen nor
    // current, so that a reader never holds a row that is gone.
    QAccessibleInterface* Row(std::int64_t row) const {
        const int index = CapToInt(row);
        if (const auto found = items_.constFind(index); found != items_.cend())
            return QAccessible::accessibleInterface(*found);
        for (std::size_t looked = madeOrder_.size();
             madeOrder_.size() >= MaxRowInterfaces && looked > 0; --looked) {
            const int oldest = madeOrder_.front();
            madeOrder_.pop_front();
            if (KeepsRow(oldest))
                madeOrder_.push_back(oldest);
            else
                QAccessible::deleteAccessibleInterface(items_.take(oldest));
        }
        auto* item = new PrimeListItemAccessible(View(), index);
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        madeOrder_.push_back(index);
        return item;
    }

    // Registered interfaces are owned by QAccessible's cache; the ids let us
    // hand out the same one again and delete them.
    mutable QHash<int, QAccessible::Id> items_;
    // The rows in items_, oldest first.
    mutable std::deque<int> madeOrder_;
};

} // namespace

QAccessibleInterface* CreatePrimeListAccessible(const QString&, QObject* object) {
    if (auto* view = qobject_cast<PrimeListView*>(object))
        return new PrimeListAccessible(view);
    return nullptr;
}

void NotifyCurrentRow(PrimeListView& view) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* row =
        view.CurrentIndex() >= 0 && view.CurrentIndex() <= INT_MAX
            ? list->tableInterface()->cellAt(static_cast<int>(view.CurrentIndex()), 0)
            : nullptr;
    // Events name a row by its place among the list's children.
    const int child = row ? list->indexOfChild(row) : -1;
    if (child < 0)
        return;
    QAccessibleEvent selection(&view, QAccessible::Selection);
    selection.setChild(child);
    QAccessible::updateAccessibility(&selection);
    if (view.hasFocus()) {
        QAccessibleEvent focus(&view, QAccessible::Focus);
        focus.setChild(child);
        QAccessible::updateAccessibility(&focus);
    }
}

void DropAccessibleRows(PrimeListView& view) {
    if (auto* accessible =
            dynamic_cast<PrimeListAccessible*>(QAccessible::queryAccessibleInterface(&view)))
        accessible->DropRows();
}

} // namespace primora
