// What a screen reader learns about the window through Qt's accessibility
// interfaces: the same tree that the AT-SPI bridge hands out, read here with
// no bus.

#include "accessible_list.h"
#include "form1.h"
#include "prime_list.h"
#include "prime_list_view.h"
#include "shown_window.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRectF>
#include <QScrollBar>
#include <QTest>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using primora::Form1;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps the count; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The accessible interface of a named control or menu item.
QAccessibleInterface* Interface(ShownWindow& shown, const char* name) {
    // Looks the name up as a plain QObject, because menu items are QActions and a search for
    // QWidget would miss them.
    return QAccessible::queryAccessibleInterface(shown.Control<QObject>(name));
}

// The focused limit box's text interface, the box holding the text.
QAccessibleTextInterface* LimitBoxHolding(ShownWindow& shown, const QString& limit) {
    auto* text1 = shown.Control<QLineEdit>("Text1");
    text1->setFocus();
    text1->setText(limit);
    return Interface(shown, "Text1")->textInterface();
}

// Every node below the window that stands for a widget or an action, by the
// object's name: what a screen reader reaches by walking down from the window.
void CollectNamed(QAccessibleInterface* node, std::map<QString, QAccessibleInterface*>& found) {
    // A node may stand for no object, so the pointer is tested before its name is read. A nameless
    // node is left out of the map, but the walk still goes down through it.
    if (node->object() && !node->object()->objectName().isEmpty())
        found[node->object()->objectName()] = node;
    for (int i = 0; i < node->childCount(); ++i) {
        // An interface may give null for a child, and the recursion reads its node at once, so
        // null must stop here.
        if (QAccessibleInterface* child = node->child(i))
            CollectNamed(child, found);
    }
}

QStringList EntryNames(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->tableInterface()->rowCount(); ++i)
        names << RowAt(list, i)->text(QAccessible::Name);
    return names;
}

QStringList ChildNames(QAccessibleInterface* list) {
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        names << list->child(i)->text(QAccessible::Name);
    return names;
}

// Bytes that the program holds allocated now, free memory not counted.
std::int64_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    // Both branches count bytes in use at the moment of the call, so only the difference between
    // two calls in one run means anything.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // Glibc counts blocks in its heap (uordblks) apart from those it maps directly (hblkhd). Large
    // blocks are usually mapped, so leaving out either field could hide growth.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

QImage Render(QWidget* widget) {
    QImage image(widget->size() * widget->devicePixelRatio(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(widget->devicePixelRatio());
    widget->render(&image);
    return image;
}

// The widget drawn with its text in no colour at all.
QImage RenderWithoutText(QWidget* widget) {
    const QPalette palette = widget->palette();
    QPalette unseen = palette;
    unseen.setColor(QPalette::Text, Qt::transparent);
    widget->setPalette(unseen);
    const QImage image = Render(widget);
    widget->setPalette(palette);
    return image;
}

// Where two pictures of the same size differ within the area, in device
// pixels.
QRect Differing(const QImage& one, const QImage& other, const QRect& area) {
    QRect differing;
    const QRect inside = area & one.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
        }
    }
    return differing;
}

// What the AT-SPI bridge does for each child when asked for all of them, and
// what a screen reader then reads of it.
void VisitRow(QAccessibleInterface* list, int row) {
    QAccessibleInterface* entry = RowAt(list, row);
    QAccessible::uniqueId(entry);
    entry->text(QAccessible::Name);
    entry->state();
}

// A list of numbered rows in a view of its own, five rows and a half high:
// the half row at the bottom is drawn but not on screen.
struct ShownList {
    static constexpr int ShownRows = 5;

    explicit ShownList(int entries) {
        bool appended = true;
        for (int value = 0; value < entries; ++value)
            appended = list.Append(std::to_string(value)) && appended;
        view.resize(120,
                    2 * view.frameWidth() + ShownRows * view.RowHeight() + view.RowHeight() / 2);
        view.show();
        QVERIFY(appended);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.VisibleRowCount(), ShownRows);
        accessible = QAccessible::queryAccessibleInterface(&view);
    }
    // Selects the row, if any, then scrolls to the top row given.
    void Show(std::int64_t current, int top) {
        if (current >= 0)
            view.SetCurrentIndex(current);
        view.verticalScrollBar()->setValue(top);
    }

    primora::PrimeList list;
    primora::PrimeListView view{list};
    QAccessibleInterface* accessible = nullptr;
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

  private slots:
    void namesEveryControl_data();
    void namesEveryControl();
    void leavesNoControlUnnamed();
    void pairsLabelWithLimitBox();
    void reportsListEntries();
    void reportsSelectedEntry();
    void offersListAsTableOfOneColumn();
    void marksRowsOnScreen_data();
    void marksRowsOnScreen();
    void listsRowsOnScreenAndCurrent_data();
    void listsRowsOnScreenAndCurrent();
    void keepsRowsHandedOut_data();
    void keepsRowsHandedOut();
    void placesCurrentRowWhereDrawn();
    void findsFocusBeforeAnyRow_data();
    void findsFocusBeforeAnyRow();
    void readsLimitBoxWhole_data();
    void readsLimitBoxWhole();
    void placesLimitBoxCharacters_data();
    void placesLimitBoxCharacters();
    void walkOverEveryRowKeepsMemoryBounded();
};

void TestAccessibility::namesEveryControl_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("window") << "Form1" << int(QAccessible::Window) << "Prime number"
                            << "";
    QTest::newRow("limit box") << "Text1" << int(QAccessible::EditableText) << "Till"
                               << "2 to 2147483647";
    QTest::newRow("its label") << "Label1" << int(QAccessible::StaticText) << "Till"
                               << "";
    QTest::newRow("range hint") << "Label2" << int(QAccessible::StaticText) << "2 to 2147483647"
                                << "";
    QTest::newRow("Start button") << "Command1" << int(QAccessible::Button) << "Start"
                                  << "";
    QTest::newRow("prime list") << "List1" << int(ListRole) << "Prime numbers"
                                << "";
    QTest::newRow("Save menu item") << "Save" << int(QAccessible::MenuItem) << "Save"
                                    << "";
    QTest::newRow("End menu item") << "Endkey" << int(QAccessible::MenuItem) << "End"
                                   << "";
}

void TestAccessibility::namesEveryControl() {
    QFETCH(QString, object);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    ShownWindow shown;
    std::map<QString, QAccessibleInterface*> reachable;
    CollectNamed(QAccessible::queryAccessibleInterface(&shown.window), reachable);
    // This must come before the lookup below: operator[] on a missing name would insert a null
    // pointer, and the next line would call through it.
    QVERIFY2(reachable.count(object), "not reachable from the window");
    QAccessibleInterface* node = reachable[object];
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    QCOMPARE(node->text(QAccessible::Description), description);
    QVERIFY(!node->state().invisible);
}

// Complements namesEveryControl, which checks a fixed table: here the walk decides what is tested,
// so a control added later is covered as soon as it has an object name.
void TestAccessibility::leavesNoControlUnnamed() {
    // Containers carry no text of their own; anything a user can read or
    // operate must have a name.
    const QList<QAccessible::Role> containers = {QAccessible::Client, QAccessible::MenuBar,
                                                 QAccessible::Grouping, QAccessible::Pane,
                                                 QAccessible::ScrollBar};
    ShownWindow shown;
    std::map<QString, QAccessibleInterface*> reachable;
    CollectNamed(QAccessible::queryAccessibleInterface(&shown.window), reachable);
    for (const auto& [object, node] : reachable) {
        // Hidden nodes are passed over too, since a user can neither read nor operate them.
        if (containers.contains(node->role()) || node->state().invisible)
            continue;
        QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(object));
    }
}

void TestAccessibility::pairsLabelWithLimitBox() {
    ShownWindow shown;
    // The buddy is the link set on the widgets; the two relations below are how it appears to a
    // screen reader, asked from the box and then from the label.
    QCOMPARE(shown.Control<QLabel>("Label1")->buddy(), shown.Control<QWidget>("Text1"));

    // Each relation pairs an interface with its kind, so first is the node at the other end. A
    // size of exactly 1 also rules out duplicates.
    const auto labels = Interface(shown, "Text1")->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), shown.Control<QObject>("Label1"));

    const auto labelled = Interface(shown, "Label1")->relations(QAccessible::Labelled);
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled.first().first->object(), shown.Control<QObject>("Text1"));
}

void TestAccessibility::reportsListEntries() {
    ShownWindow shown;
    QAccessibleInterface* list = Interface(shown, "List1");
    QCOMPARE(list->childCount(), 0);

    shown.Start("10");
    QCOMPARE(EntryNames(list), (QStringList{"2", "3", "5", "7"}));
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* entry = RowAt(list, i);
        QCOMPARE(entry->role(), RowRole);
        QCOMPARE(entry->parent(), list);
        QCOMPARE(entry->tableCellInterface()->rowIndex(), i);
        if (!entry->state().offscreen)
            QCOMPARE(list->child(list->indexOfChild(entry)), entry);
        QVERIFY(entry->state().selectable);
        QVERIFY(!entry->state().selected);
    }

    shown.Start("3");
    QCOMPARE(EntryNames(list), (QStringList{"2", "3"}));
}

void TestAccessibility::reportsSelectedEntry() {
    ShownWindow shown;
    shown.Start("10");
    auto* list1 = shown.Control<QWidget>("List1");
    list1->setFocus();
    QTest::keyClick(list1, Qt::Key_Down);
    QTest::keyClick(list1, Qt::Key_Down);

    QAccessibleInterface* list = Interface(shown, "List1");
    QStringList selected;
    for (int i = 0; i < list->tableInterface()->rowCount(); ++i) {
        const QAccessible::State state = RowAt(list, i)->state();
        if (state.selected)
            selected << RowAt(list, i)->text(QAccessible::Name);
        QCOMPARE(bool(state.focused), bool(state.selected));
    }
    QCOMPARE(selected, QStringList{"3"});
}

void TestAccessibility::offersListAsTableOfOneColumn() {
    ShownWindow shown;
    shown.Start("10");
    QAccessibleInterface* list = Interface(shown, "List1");
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->selectedRowCount(), 0);
    QVERIFY(table->selectedCells().isEmpty());

    QVERIFY(!list->focusChild());

    QVERIFY(table->selectRow(2));
    QCOMPARE(table->selectedRows(), QList<int>{2});
    QVERIFY(table->isRowSelected(2));
    QVERIFY(!table->isRowSelected(1));
    const QList<QAccessibleInterface*> cells = table->selectedCells();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells.first(), RowAt(list, 2));
    QCOMPARE(cells.first()->text(QAccessible::Name), QString("5"));
    shown.Control<QWidget>("List1")->setFocus();
    QCOMPARE(list->focusChild(), cells.first());
    QVERIFY(!table->selectRow(4));
    QCOMPARE(table->cellAt(3, 0)->text(QAccessible::Name), QString("7"));
    QVERIFY(!table->cellAt(3, 1));
    QVERIFY(!table->cellAt(4, 0));

    QAccessibleTableCellInterface* cell = table->cellAt(3, 0)->tableCellInterface();
    QVERIFY(cell);
    QCOMPARE(cell->rowIndex(), 3);
    QCOMPARE(cell->columnIndex(), 0);
    QCOMPARE(cell->table(), list);
    QVERIFY(!cell->isSelected());
    QVERIFY(table->cellAt(2, 0)->tableCellInterface()->isSelected());
}

void TestAccessibility::marksRowsOnScreen_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onScreen");

    QTest::newRow("the first row, at the top") << 0 << 0 << true;
    QTest::newRow("the last whole row") << 0 << 4 << true;
    QTest::newRow("the half row below it") << 0 << 5 << false;
    QTest::newRow("the row above the top") << 10 << 9 << false;
    QTest::newRow("the top row, scrolled") << 10 << 10 << true;
    QTest::newRow("the last whole row, scrolled") << 10 << 14 << true;
    QTest::newRow("the half row, scrolled") << 10 << 15 << false;
    QTest::newRow("the list's last row, at its end") << 95 << 99 << true;
}

// What a reader reviews as the screen, and where the current row is dropped
// from the children once it is scrolled away.
void TestAccessibility::marksRowsOnScreen() {
    QFETCH(int, top);
    QFETCH(int, row);
    QFETCH(bool, onScreen);
    ShownList shown(100);
    shown.Show(-1, top);
    QAccessibleInterface* entry = RowAt(shown.accessible, row);
    QCOMPARE(bool(entry->state().offscreen), !onScreen);
    QCOMPARE(bool(entry->state().invisible), !onScreen);
    QCOMPARE(shown.accessible->indexOfChild(entry) >= 0, onScreen);
}

void TestAccessibility::listsRowsOnScreenAndCurrent_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<std::int64_t>("current");
    QTest::addColumn<int>("top");
    QTest::addColumn<QStringList>("children");

    const QStringList shown = {"10", "11", "12", "13", "14"};
    QTest::newRow("no current row") << 100 << std::int64_t{-1} << 10 << shown;
    QTest::newRow("the current row on screen") << 100 << std::int64_t{12} << 10 << shown;
    QTest::newRow("the current row above")
        << 100 << std::int64_t{3} << 10 << QStringList{"3"} + shown;
    QTest::newRow("the current row below")
        << 100 << std::int64_t{50} << 10 << shown + QStringList{"50"};
    QTest::newRow("a list shorter than the view")
        << 3 << std::int64_t{1} << 0 << QStringList{"0", "1", "2"};
    QTest::newRow("an empty list") << 0 << std::int64_t{-1} << 0 << QStringList{};
}

// The list's children are the rows on screen and the current one, so that a
// reader that visits every child visits a screenful.
void TestAccessibility::listsRowsOnScreenAndCurrent() {
    QFETCH(int, entries);
    QFETCH(std::int64_t, current);
    QFETCH(int, top);
    QFETCH(QStringList, children);
    ShownList shown(entries);
    shown.Show(current, top);
    QAccessibleInterface* list = shown.accessible;
    QCOMPARE(ChildNames(list), children);
    QCOMPARE(list->tableInterface()->rowCount(), entries);
    for (int index = 0; index < list->childCount(); ++index) {
        QAccessibleInterface* child = list->child(index);
        QCOMPARE(list->indexOfChild(child), index);
        QCOMPARE(child->parent(), list);
    }
    QVERIFY(!list->child(list->childCount()));
    QVERIFY(!list->child(-1));
}

void TestAccessibility::keepsRowsHandedOut_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("current");
    QTest::newRow("the current row") << 4999 << true;
    QTest::newRow("a row on screen") << 4996 << false;
}

// A reader holds the rows it was given; one that is gone while on screen or
// current leaves the reader with a dead object, and silent in the list.
void TestAccessibility::keepsRowsHandedOut() {
    QFETCH(int, row);
    QFETCH(bool, current);
    ShownList shown(5000);
    shown.Show(4999, 4995);
    if (!current)
        shown.view.SetCurrentIndex(4995);
    QAccessibleInterface* held = RowAt(shown.accessible, row);
    const QAccessible::Id id = QAccessible::uniqueId(held);
    for (int other = 0; other < 2000; ++other)
        VisitRow(shown.accessible, other);
    QCOMPARE(QAccessible::accessibleInterface(id), held);
    QCOMPARE(held->text(QAccessible::Name), QString::number(row));
    QCOMPARE(RowAt(shown.accessible, row), held);
    QVERIFY(shown.accessible->indexOfChild(held) >= 0);
}

// A magnifier follows the focused row to where it is drawn.
void TestAccessibility::placesCurrentRowWhereDrawn() {
    ShownList shown(100);
    shown.Show(12, 10);
    shown.view.setFocus();
    QAccessibleInterface* row = shown.accessible->focusChild();
    QVERIFY(row);
    QCOMPARE(row->text(QAccessible::Name), QString("12"));
    const QRect global = row->rect();
    const QImage image = shown.view.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor highlight = shown.view.palette().color(QPalette::Highlight);
    const auto colour = [&](int y) {
        const QPoint inView = shown.view.mapFromGlobal(QPoint(global.center().x(), y));
        return image.pixelColor((QPointF(inView) * ratio).toPoint());
    };
    QCOMPARE(colour(global.center().y()), highlight);
    QCOMPARE(colour(global.top() + 1), highlight);
    QCOMPARE(colour(global.bottom() - 1), highlight);
    QVERIFY(colour(global.top() - 2) != highlight);
    QVERIFY(colour(global.bottom() + 2) != highlight);
}

namespace {

// The first focused node, depth first, as a reader looks for the focus when
// it starts; counts the list rows it passes on the way.
QAccessibleInterface* FirstFocused(QAccessibleInterface* node, int& rowsPassed) {
    if (node->state().focused)
        return node;
    if (node->role() == RowRole)
        ++rowsPassed;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            if (QAccessibleInterface* found = FirstFocused(child, rowsPassed))
                return found;
        }
    }
    return nullptr;
}

} // namespace

void TestAccessibility::findsFocusBeforeAnyRow_data() {
    QTest::addColumn<QString>("focused");
    for (const char* name : {"Text1", "Command1", "List1"})
        QTest::newRow(name) << QString(name);
}

// The list may hold a hundred million rows: a reader that looks for the
// focus among them would not speak for hours.
void TestAccessibility::findsFocusBeforeAnyRow() {
    QFETCH(QString, focused);
    ShownWindow shown;
    shown.Start("1000");
    shown.Control<QWidget>(focused)->setFocus();
    int rowsPassed = 0;
    const QAccessibleInterface* found =
        FirstFocused(QAccessible::queryAccessibleInterface(&shown.window), rowsPassed);
    QVERIFY(found);
    QCOMPARE(found->object(), shown.Control<QObject>(focused));
    QCOMPARE(rowsPassed, 0);
}

void TestAccessibility::readsLimitBoxWhole_data() {
    QTest::addColumn<QString>("limit");
    QTest::newRow("one digit") << "2";
    QTest::newRow("three digits") << "100";
    QTest::newRow("largest limit") << "2147483647";
}

// A screen reader reads a line as the runs of its text attributes: each run
// must reach the end of the text, or the last characters go unread.
void TestAccessibility::readsLimitBoxWhole() {
    QFETCH(QString, limit);
    ShownWindow shown;
    QAccessibleTextInterface* text = LimitBoxHolding(shown, limit);
    QVERIFY(text);
    const int count = text->characterCount();
    QCOMPARE(count, limit.size());
    QCOMPARE(text->text(0, count), limit);
    for (int offset = 0; offset < count; ++offset) {
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), limit);
        QCOMPARE(text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                 limit.mid(offset, 1));
    }
    // The caret after the last character is where a reader reads from once
    // a number is typed.
    for (int offset = 0; offset <= count; ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, count);
    }
}

void TestAccessibility::placesLimitBoxCharacters_data() {
    readsLimitBoxWhole_data();
}

// A magnifier shows what the boxes name, and a reader under the mouse reads
// the character at the point: each box must be where the character's ink
// is, at any scale.
void TestAccessibility::placesLimitBoxCharacters() {
    QFETCH(QString, limit);
    ShownWindow shown;
    QAccessibleTextInterface* text = LimitBoxHolding(shown, limit);
    auto* text1 = shown.Control<QLineEdit>("Text1");
    const int count = text->characterCount();
    const QImage drawn = Render(text1);
    const QImage blank = RenderWithoutText(text1);
    const qreal ratio = drawn.devicePixelRatio();
    const auto toDevice = [ratio](const QRect& area) {
        return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect();
    };

    QRect previous;
    QRect boxes;
    for (int offset = 0; offset < count; ++offset) {
        const QString what = QString("character %1").arg(offset);
        const QRect global = text->characterRect(offset);
        const QRect box(text1->mapFromGlobal(global.topLeft()), global.size());
        QVERIFY2(box.width() > 0, qPrintable(what));
        QVERIFY2(text1->rect().contains(box), qPrintable(what));
        if (offset > 0)
            QCOMPARE(box.left(), previous.left() + previous.width());
        QVERIFY2(!Differing(drawn, blank, toDevice(box)).isEmpty(),
                 qPrintable(what + " has no ink"));
        const int middle = global.center().y();
        QCOMPARE(text->offsetAtPoint(QPoint(global.left(), middle)), offset);
        QCOMPARE(text->offsetAtPoint(QPoint(global.right(), middle)), offset);
        previous = box;
        boxes |= box;
    }

    // All the ink lies in the boxes, and they hold nothing but it and the
    // glyphs' own margins.
    const QRect ink = Differing(drawn, blank, toDevice(text1->rect()));
    const int margin = std::max(2, boxes.width() / count / 3);
    QVERIFY(toDevice(boxes.adjusted(-1, 0, 1, 0)).contains(ink));
    QVERIFY2(ink.left() - toDevice(boxes).left() <= margin * ratio, qPrintable(limit));
    QVERIFY2(toDevice(boxes).right() - ink.right() <= margin * ratio, qPrintable(limit));

    // The caret's box, after the last character.
    QCOMPARE(text1->cursorPosition(), count);
    const QRect caret = text->characterRect(count);
    QVERIFY(caret.width() > 0);
    QCOMPARE(text1->mapFromGlobal(caret.topLeft()).x(), previous.left() + previous.width());
    QVERIFY(text1->rect().contains(QRect(text1->mapFromGlobal(caret.topLeft()), caret.size())));
    QCOMPARE(text->offsetAtPoint(caret.center()), -1);
}

void TestAccessibility::walkOverEveryRowKeepsMemoryBounded() {
    // Unbounded, the rows' objects would take a hundred bytes or more each.
    constexpr int Rows = 400'000;
    constexpr std::int64_t GrowthBound = 1 << 20;

    primora::PrimeList primes;
    primora::PrimeListView view(primes);
    view.show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    for (int value = 0; value < Rows; ++value)
        QVERIFY(primes.Append(std::to_string(value)));
    VisitRow(list, 0);

    const std::int64_t before = AllocatedBytes();
    for (int row = 0; row < Rows; ++row)
        VisitRow(list, row);
    const std::int64_t after = AllocatedBytes();
    qInfo("%d rows walked: %lld bytes allocated before, %lld after", Rows,
          static_cast<long long>(before), static_cast<long long>(after));
    QVERIFY2(after - before < GrowthBound, qPrintable(QString::number(after - before)));

    // Rows asked for long ago and just now both still answer.
    QCOMPARE(RowAt(list, 0)->text(QAccessible::Name), QString("0"));
    QAccessibleInterface* last = RowAt(list, Rows - 1);
    QCOMPARE(last->text(QAccessible::Name), QString::number(Rows - 1));
    QCOMPARE(RowAt(list, Rows - 1), last);
    QCOMPARE(last->tableCellInterface()->rowIndex(), Rows - 1);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
