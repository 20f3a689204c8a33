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
#include <QPushButton>
#include <QTest>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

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
    return QAccessible::queryAccessibleInterface(shown.Control<QObject>(name));
}

// Every node below the window that stands for a widget or an action, by the
// object's name: what a screen reader reaches by walking down from the window.
void CollectNamed(QAccessibleInterface* node, std::map<QString, QAccessibleInterface*>& found) {
    if (node->object() && !node->object()->objectName().isEmpty())
        found[node->object()->objectName()] = node;
    for (int i = 0; i < node->childCount(); ++i) {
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
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

// What the AT-SPI bridge does for each child when asked for all of them, and
// what a screen reader then reads of it.
void VisitRow(QAccessibleInterface* list, int row) {
    QAccessibleInterface* entry = RowAt(list, row);
    QAccessible::uniqueId(entry);
    entry->text(QAccessible::Name);
    entry->state();
}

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
    void findsFocusBeforeAnyRow_data();
    void findsFocusBeforeAnyRow();
    void readsLimitBoxWhole_data();
    void readsLimitBoxWhole();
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
    QVERIFY2(reachable.count(object), "not reachable from the window");
    QAccessibleInterface* node = reachable[object];
    QCOMPARE(int(node->role()), role);
    QCOMPARE(node->text(QAccessible::Name), name);
    QCOMPARE(node->text(QAccessible::Description), description);
    QVERIFY(!node->state().invisible);
}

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
        if (containers.contains(node->role()) || node->state().invisible)
            continue;
        QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(object));
    }
}

void TestAccessibility::pairsLabelWithLimitBox() {
    ShownWindow shown;
    QCOMPARE(shown.Control<QLabel>("Label1")->buddy(), shown.Control<QWidget>("Text1"));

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
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QAccessibleSelectionInterface* selection = list->selectionInterface();
    QVERIFY(selection);
    QCOMPARE(selection->selectedItemCount(), 1);
    QVERIFY(selection->select(table->cellAt(0, 0)));
    QCOMPARE(selection->selectedItems(), QList<QAccessibleInterface*>{table->cellAt(0, 0)});
#endif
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
    auto* text1 = shown.Control<QLineEdit>("Text1");
    text1->setFocus();
    text1->setText(limit);
    QAccessibleTextInterface* text = Interface(shown, "Text1")->textInterface();
    QVERIFY(text);
    const int count = text->characterCount();
    QCOMPARE(count, limit.size());
    QCOMPARE(text->text(0, count), limit);
    for (int offset = 0; offset < count; ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        QVERIFY2(start <= offset && end > offset, qPrintable(QString::number(offset)));
        QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), limit);
        QCOMPARE(text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end),
                 limit.mid(offset, 1));
    }

    // The box aligns its text to the right, once it has drawn it: the last
    // character ends near its right edge, and each stands right of the one
    // before.
    text1->repaint();
    const QRect box(text1->mapToGlobal(QPoint(0, 0)), text1->size());
    QRect previous;
    for (int offset = 0; offset < count; ++offset) {
        const QRect character = text->characterRect(offset);
        QVERIFY2(box.contains(character), qPrintable(QString::number(offset)));
        QVERIFY(character.left() >= previous.right());
        QCOMPARE(text->offsetAtPoint(character.center()), offset);
        previous = character;
    }
    QVERIFY(box.right() - previous.right() < box.width() / 4);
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
