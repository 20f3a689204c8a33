#pragma once

// A plain single-column list box over a PrimeList, for lists far beyond what
// QListView can lay out (it keeps per-row data and int pixel offsets). It
// paints only the visible rows, scrolls by whole rows and lets one entry be
// selected by mouse or the navigation keys, and presents itself to
// accessibility tools through prime_list_accessible.h. It never edits the
// list, does not sort, has no keyboard search, and leaves Enter and every
// typed character to the window.

#include <QAbstractScrollArea>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace primora {

class PrimeList;

// Qt's scroll bars and accessibility count rows in int; no list of the primes
// below 2^31 gets near it.
inline int CapToInt(std::int64_t value) {
    return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
}

class PrimeListView final : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // Becomes the list's observer. Either may be destroyed first, but the view
    // must not be shown or used once the list is gone.
    explicit PrimeListView(PrimeList& list, QWidget* parent = nullptr);

    const PrimeList& List() const { return list_; }
    // The selected entry, which is also the one the keys move from; -1 when none.
    std::int64_t CurrentIndex() const { return current_; }
    std::int64_t TopIndex() const;
    int RowHeight() const;
    // Rows that fit whole in the part of the viewport that the window shows,
    // at least 1.
    std::int64_t VisibleRowCount() const;
    // Selects the entry and scrolls it into view. Precondition: 0 <= index < List().Count().
    void SetCurrentIndex(std::int64_t index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void ResetAfterClear();
    void UpdateScrollRange();

    PrimeList& list_;
    std::int64_t current_ = -1;
};

} // namespace primora
