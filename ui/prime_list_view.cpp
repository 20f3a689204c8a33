#include "prime_list_view.h"

#include "prime_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <deque>

namespace primora {

namespace {

// Scroll bars and accessibility count in int; no list below 2^31 gets near it.
std::int64_t CapToInt(std::int64_t value) {
    return std::min<std::int64_t>(value, INT_MAX);
}

QString EntryQString(const PrimeList& list, std::int64_t index) {
    return QString::fromStdString(list.TextAt(index));
}

// One row, created only when an accessibility tool asks for it.
class PrimeListItemAccessible final : public QAccessibleInterface {
  public:
    PrimeListItemAccessible(PrimeListView* view, int row) : view_(view), row_(row) {}

    const PrimeListView* View() const { return view_.data(); }
    int Row() const { return row_; }

    bool isValid() const override { return view_ && row_ < view_->List().Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid())
            return {};
        return EntryQString(view_->List(), row_);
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
        const std::int64_t top = view_->TopIndex();
        state.offscreen = row_ < top || row_ >= top + view_->VisibleRowCount();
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

  private:
    QPointer<PrimeListView> view_;
    int row_;
};

// Row objects kept at most: enough for a screen reader's current rows and
// what it reads around them, while a walk over a whole list of millions, as
// the AT-SPI bridge makes when asked for all children, stays this small.
constexpr std::size_t MaxRowInterfaces = 1024;

class PrimeListAccessible final : public QAccessibleWidget {
  public:
    explicit PrimeListAccessible(PrimeListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    ~PrimeListAccessible() override { DropRows(); }

    int childCount() const override { return static_cast<int>(CapToInt(View()->List().Count())); }

    // A row asked for again while it is among the last MaxRowInterfaces made
    // is the same object; an older one is made anew.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = items_.constFind(index); found != items_.cend())
            return QAccessible::accessibleInterface(*found);
        if (madeOrder_.size() == MaxRowInterfaces) {
            QAccessible::deleteAccessibleInterface(items_.take(madeOrder_.front()));
            madeOrder_.pop_front();
        }
        auto* item = new PrimeListItemAccessible(View(), index);
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        madeOrder_.push_back(index);
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const PrimeListItemAccessible*>(child);
        return item && item->View() == View() && item->isValid() ? item->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QWidget* viewport = View()->viewport();
        const QPoint point = viewport->mapFromGlobal(QPoint(x, y));
        if (!viewport->rect().contains(point))
            return nullptr;
        const std::int64_t row = View()->TopIndex() + point.y() / View()->RowHeight();
        return row < View()->List().Count() ? child(static_cast<int>(CapToInt(row))) : nullptr;
    }

    // Deletes every row object, as when the list is cleared.
    void DropRows() {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
        madeOrder_.clear();
    }

  private:
    PrimeListView* View() const { return static_cast<PrimeListView*>(widget()); }

    // Registered interfaces are owned by QAccessible's cache; the ids let us
    // hand out the same one again and delete them.
    mutable QHash<int, QAccessible::Id> items_;
    // The rows in items_, oldest first.
    mutable std::deque<int> madeOrder_;
};

QAccessibleInterface* CreateAccessible(const QString&, QObject* object) {
    if (auto* view = qobject_cast<PrimeListView*>(object))
        return new PrimeListAccessible(view);
    return nullptr;
}

} // namespace

PrimeListView::PrimeListView(PrimeList& list, QWidget* parent)
    : QAbstractScrollArea(parent), list_(list) {
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(&CreateAccessible);
        return true;
    }();

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    // A window may destroy its list before its child widgets, or the other
    // way round, so the observer checks that the view is still there and the
    // view's destructor leaves the list alone.
    list_.SetObserver([view = QPointer<PrimeListView>(this)] {
        if (view)
            view->ResetAfterClear();
    });
    UpdateScrollRange();
}

std::int64_t PrimeListView::TopIndex() const {
    return verticalScrollBar()->value();
}

int PrimeListView::RowHeight() const {
    return std::max(1, fontMetrics().height());
}

std::int64_t PrimeListView::VisibleRowCount() const {
    // The window may end above the list's bottom edge (the resize rule lets
    // the list run past it), so only the part its parents show counts.
    QRect shown = viewport()->rect();
    for (const QWidget* parent = viewport()->parentWidget(); parent;
         parent = parent->parentWidget()) {
        shown &= QRect(viewport()->mapFrom(parent, QPoint(0, 0)), parent->size());
        if (parent->isWindow())
            break;
    }
    return std::max(1, shown.height() / RowHeight());
}

void PrimeListView::SetCurrentIndex(std::int64_t index) {
    current_ = index;
    UpdateScrollRange();
    const std::int64_t top = TopIndex();
    if (index < top)
        verticalScrollBar()->setValue(static_cast<int>(CapToInt(index)));
    else if (index >= top + VisibleRowCount())
        verticalScrollBar()->setValue(static_cast<int>(CapToInt(index - VisibleRowCount() + 1)));
    viewport()->update();
    NotifyAccessibility(index);
}

void PrimeListView::paintEvent(QPaintEvent*) {
    // A search appends without telling the view, so the count is read here.
    UpdateScrollRange();
    const std::int64_t count = list_.Count();
    if (current_ >= count)
        current_ = -1;

    QPainter painter(viewport());
    const int height = RowHeight();
    const int width = viewport()->width();
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const std::int64_t top = TopIndex();
    // One more than fits whole, for the partly visible row at the bottom.
    const std::int64_t last = std::min(count, top + VisibleRowCount() + 1);
    for (std::int64_t index = top; index < last; ++index) {
        const QRect row(0, static_cast<int>(index - top) * height, width, height);
        const bool selected = index == current_;
        if (selected)
            painter.fillRect(row, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(row.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         EntryQString(list_, index));
    }

    if (!hasFocus())
        return;
    // With nothing selected the focus frame sits on the top row's place, so
    // the user still sees where the focus is, even in an empty list.
    const std::int64_t focusRow = current_ < 0 ? top : current_;
    if (focusRow < top || focusRow > top + VisibleRowCount())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = QRect(0, static_cast<int>(focusRow - top) * height, width, height);
    option.backgroundColor =
        palette().color(focusRow == current_ ? QPalette::Highlight : QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void PrimeListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void PrimeListView::keyPressEvent(QKeyEvent* event) {
    const std::int64_t count = list_.Count();
    const std::int64_t page = std::max<std::int64_t>(1, VisibleRowCount() - 1);
    const std::int64_t from = current_;
    std::int64_t to = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        to = from - 1;
        break;
    case Qt::Key_Down:
        to = from < 0 ? 0 : from + 1;
        break;
    case Qt::Key_PageUp:
        to = from - page;
        break;
    case Qt::Key_PageDown:
        to = from < 0 ? page : from + page;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count - 1;
        break;
    default:
        // Enter belongs to the window's default button, typed characters to
        // the window's key filter.
        event->ignore();
        return;
    }
    event->accept();
    if (count > 0)
        SetCurrentIndex(std::clamp<std::int64_t>(to, 0, count - 1));
}

void PrimeListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const std::int64_t index = TopIndex() + event->position().toPoint().y() / RowHeight();
    if (index < list_.Count())
        SetCurrentIndex(index);
}

void PrimeListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    if (current_ >= 0)
        NotifyAccessibility(current_);
}

void PrimeListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PrimeListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateScrollRange();
}

void PrimeListView::scrollContentsBy(int, int) {
    viewport()->update();
}

void PrimeListView::ResetAfterClear() {
    current_ = -1;
    // The rows' objects describe entries that are gone.
    if (auto* accessible =
            dynamic_cast<PrimeListAccessible*>(QAccessible::queryAccessibleInterface(this)))
        accessible->DropRows();
    // The list is empty now, so the new range also scrolls back to the top.
    UpdateScrollRange();
    // A search fills the list right after clearing it, with no event loop in
    // between; this paint comes once the loop runs and reads the final count.
    viewport()->update();
}

void PrimeListView::UpdateScrollRange() {
    const std::int64_t visible = VisibleRowCount();
    const auto maximum =
        static_cast<int>(CapToInt(std::max<std::int64_t>(0, list_.Count() - visible)));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(static_cast<int>(CapToInt(visible)));
    if (bar->maximum() != maximum || bar->minimum() != 0)
        bar->setRange(0, maximum);
}

void PrimeListView::NotifyAccessibility(std::int64_t index) {
    if (!QAccessible::isActive() || index > INT_MAX)
        return;
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(static_cast<int>(index));
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(static_cast<int>(index));
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace primora
