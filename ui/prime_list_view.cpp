#include "prime_list_view.h"

#include "prime_list.h"
#include "prime_list_accessible.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>

namespace primora {

namespace {

QString EntryQString(const PrimeList& list, std::int64_t index) {
    return QString::fromStdString(list.TextAt(index));
}

} // namespace

PrimeListView::PrimeListView(PrimeList& list, QWidget* parent)
    : QAbstractScrollArea(parent), list_(list) {
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(&CreatePrimeListAccessible);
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
        verticalScrollBar()->setValue(CapToInt(index));
    else if (index >= top + VisibleRowCount())
        verticalScrollBar()->setValue(CapToInt(index - VisibleRowCount() + 1));
    viewport()->update();
    NotifyCurrentRow(*this);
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
    // The widget's own focus event comes after this handler returns; the
    // row's must come after it, or a screen reader stays on the list.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus() && current_ >= 0)
                NotifyCurrentRow(*this);
        },
        Qt::QueuedConnection);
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
    DropAccessibleRows(*this);
    // The list is empty now, so the new range also scrolls back to the top.
    UpdateScrollRange();
    // A search fills the list right after clearing it, with no event loop in
    // between; this paint comes once the loop runs and reads the final count.
    viewport()->update();
}

void PrimeListView::UpdateScrollRange() {
    const std::int64_t visible = VisibleRowCount();
    const auto maximum = CapToInt(std::max<std::int64_t>(0, list_.Count() - visible));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(CapToInt(visible));
    if (bar->maximum() != maximum || bar->minimum() != 0)
        bar->setRange(0, maximum);
}

} // namespace primora
