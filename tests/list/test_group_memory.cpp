// The control groups' memory limits, read from trees made here as the
// kernel lays them out: v2 and v1, nested groups, escaped mount points, and
// groups without a limit.

#include "group_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <fstream>
#include <optional>

using primora::GroupMemory;

namespace {

// Replaces the file's content. A failed open or write leaves the stream in a failed state, which
// the result after the flush reports; without the flush an error could surface only in the
// destructor, unseen. The folder has to exist already, since ofstream does not create it.
bool WriteText(const QString& path, const QByteArray& text) {
    std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
    file.write(text.constData(), text.size());
    return static_cast<bool>(file.flush());
}

} // namespace

// One test over a table: each row describes a small cgroup tree as text, the test writes it to a
// temporary folder, and GroupMemory reads it through the two file paths it is given, so the rows
// do not depend on the machine's own groups.
class TestGroupMemory : public QObject {
    Q_OBJECT

  private slots:
    void readsGroupLimits_data();
    void readsGroupLimits();
};

// The groups run from the own one up to the mount's top. One whose limit file is absent or says
// max is expected as none.
void TestGroupMemory::readsGroupLimits_data() {
    QTest::addColumn<QByteArray>("membership"); // as /proc/self/cgroup
    QTest::addColumn<QByteArray>("mounts");     // as /proc/self/mountinfo, %1 the tree's folder
    QTest::addColumn<QStringList>("files");     // "path=content", in the tree's folder
    QTest::addColumn<QStringList>("groups");    // "folder limit", own group first
    QTest::addColumn<qint64>("headroom");       // -1 for no limit

    // The fourth field is the part of the cgroup tree that is mounted, the fifth the place where
    // it is mounted.
    const QByteArray v2Mount = "42 32 0:39 / %1/unified rw,relatime - cgroup2 cgroup2 rw\n";
    // The systemd mount is of type cgroup too but lacks memory among its options, so its folder
    // must not turn up in the groups. The v2 mount stands beside the v1 ones, as on a mixed
    // system.
    const QByteArray v1Mounts =
        "36 32 0:33 / %1/memory rw,relatime - cgroup cgroup rw,memory\n"
        "41 32 0:38 / %1/systemd rw,relatime - cgroup cgroup rw,name=systemd\n" +
        v2Mount;
    // Names the controllers of the v2 tree; a row further down leaves memory out and then expects
    // no groups.
    const QString v2Top = "unified/cgroup.controllers=cpuset cpu io memory pids\n";
    // 2^63 - 4096, the largest signed 64-bit value in whole 4096-byte pages. A v1 limit file has
    // no word like max, so this number has to read as no limit.
    const QString v1None = "9223372036854771712\n";
    const QString app = "unified/user.slice/app.scope/";
    // Only the files' pages on their two lists count: "file" holds shared
    // memory too.
    const QString v2Stat = "anon 39000000\nfile 12000000\nshmem 1000000\nactive_file "
                           "1000000\ninactive_file 10000000\n";

    // The two file lists hold 10000000 + 1000000 bytes, so 39000000 of the 50000000 count as used
    // and 65857600 are left.
    QTest::newRow("v2, limit on the own group")
        << QByteArray("0::/user.slice/app.scope\n") << v2Mount
        << QStringList{v2Top, app + "memory.max=104857600\n", app + "memory.current=50000000\n",
                       app + "memory.stat=" + v2Stat, "unified/user.slice/memory.max=max\n"}
        << QStringList{"unified/user.slice/app.scope 104857600", "unified/user.slice none",
                       "unified none"}
        << qint64{104'857'600 - (50'000'000 - 11'000'000)};
    // A limit above binds the own group too: 209715200 - 100000000 = 109715200. There is no
    // memory.stat here, so the whole usage counts.
    QTest::newRow("v2, limit on the group above")
        << QByteArray("0::/user.slice/app.scope\n") << v2Mount
        << QStringList{v2Top, app + "memory.max=max\n", "unified/user.slice/memory.max=209715200\n",
                       "unified/user.slice/memory.current=100000000\n"}
        << QStringList{"unified/user.slice/app.scope none", "unified/user.slice 209715200",
                       "unified none"}
        << qint64{109'715'200};
    // The own group has 304572800 left and the one above 9715200; the smaller room decides.
    QTest::newRow("v2, the group above nearer its limit")
        << QByteArray("0::/user.slice/app.scope\n") << v2Mount
        << QStringList{v2Top, app + "memory.max=314572800\n", app + "memory.current=10000000\n",
                       "unified/user.slice/memory.max=209715200\n",
                       "unified/user.slice/memory.current=200000000\n"}
        << QStringList{"unified/user.slice/app.scope 314572800", "unified/user.slice 209715200",
                       "unified none"}
        << qint64{9'715'200};
    // Usage is 20000000 over the limit. Headroom is unsigned, so a plain subtraction would wrap to
    // a huge number; 0 is expected, which still means limited, unlike -1.
    QTest::newRow("v2, past the limit")
        << QByteArray("0::/app.scope\n") << v2Mount
        << QStringList{v2Top, "unified/app.scope/memory.max=100000000\n",
                       "unified/app.scope/memory.current=120000000\n"}
        << QStringList{"unified/app.scope 100000000", "unified none"} << qint64{0};
    QTest::newRow("v2, max everywhere")
        << QByteArray("0::/user.slice/app.scope\n") << v2Mount
        << QStringList{v2Top, app + "memory.max=max\n", "unified/user.slice/memory.max=max\n"}
        << QStringList{"unified/user.slice/app.scope none", "unified/user.slice none",
                       "unified none"}
        << qint64{-1};
    // As in a container: the mount's top is the group, here under a blank.
    QTest::newRow("v2, the mount's top is the own group")
        << QByteArray("0::/docker/abc\n")
        << QByteArray("42 32 0:39 /docker/abc %1/un\\040ified rw - cgroup2 cgroup2 rw\n")
        << QStringList{"un ified/cgroup.controllers=memory\n", "un ified/memory.max=52428800\n",
                       "un ified/memory.current=2428800\n"}
        << QStringList{"un ified 52428800"} << qint64{50'000'000};
    // A memory.max file is there, but the controllers do not include memory, so it must not be
    // read as a limit and the list stays empty.
    QTest::newRow("v2 without the memory controller")
        << QByteArray("0::/app.scope\n") << v2Mount
        << QStringList{"unified/cgroup.controllers=cpu pids\n",
                       "unified/app.scope/memory.max=100000000\n"}
        << QStringList{} << qint64{-1};

    const QString abc = "memory/process_api/abc/";
    // Beside the v1 memory controller, a v2 tree that has none.
    QTest::newRow("v1, limit on the own group")
        << QByteArray("9:name=systemd:/\n4:memory:/process_api/abc\n0::/\n") << v1Mounts
        << QStringList{"unified/cgroup.controllers=\n", abc + "memory.limit_in_bytes=104857600\n",
                       abc + "memory.usage_in_bytes=60000000\n",
                       // The totals count the groups below too.
                       abc + "memory.stat=cache 20000000\nrss 40000000\ninactive_file "
                             "5000000\nactive_file 2000000\ntotal_inactive_file "
                             "15000000\ntotal_active_file 3000000\n",
                       "memory/process_api/memory.limit_in_bytes=" + v1None,
                       "memory/memory.limit_in_bytes=" + v1None}
        << QStringList{"memory/process_api/abc 104857600", "memory/process_api none", "memory none"}
        << qint64{104'857'600 - (60'000'000 - 18'000'000)};
    // Only the top has a limit, so the walk upward must reach it: 1073741824 - 73741824 =
    // 1000000000.
    QTest::newRow("v1, limit at the top")
        << QByteArray("4:memory:/process_api/abc\n") << v1Mounts
        << QStringList{abc + "memory.limit_in_bytes=" + v1None,
                       "memory/process_api/memory.limit_in_bytes=" + v1None,
                       "memory/memory.limit_in_bytes=1073741824\n",
                       "memory/memory.usage_in_bytes=73741824\n"}
        << QStringList{"memory/process_api/abc none", "memory/process_api none",
                       "memory 1073741824"}
        << qint64{1'000'000'000};
    // Memory has to be found as one name in a comma-separated list, both in the membership line
    // and in the mount's options. The headroom is 41943040 - 1943040 = 40000000.
    QTest::newRow("v1, beside another controller in one hierarchy")
        << QByteArray("3:cpu,memory:/abc\n")
        << QByteArray("36 32 0:33 / %1/cpu,memory rw - cgroup cgroup rw,cpu,memory\n")
        << QStringList{"cpu,memory/abc/memory.limit_in_bytes=41943040\n",
                       "cpu,memory/abc/memory.usage_in_bytes=1943040\n",
                       "cpu,memory/memory.limit_in_bytes=" + v1None}
        << QStringList{"cpu,memory/abc 41943040", "cpu,memory none"} << qint64{40'000'000};
    QTest::newRow("v1, no limit anywhere")
        << QByteArray("4:memory:/process_api/abc\n") << v1Mounts
        << QStringList{abc + "memory.limit_in_bytes=" + v1None,
                       "memory/process_api/memory.limit_in_bytes=" + v1None,
                       "memory/memory.limit_in_bytes=" + v1None}
        << QStringList{"memory/process_api/abc none", "memory/process_api none", "memory none"}
        << qint64{-1};
}

void TestGroupMemory::readsGroupLimits() {
    QFETCH(QByteArray, membership);
    QFETCH(QByteArray, mounts);
    QFETCH(QStringList, files);
    QFETCH(QStringList, groups);
    QFETCH(qint64, headroom);
    // Removed with its content when it goes out of scope, also when a failed check returns early.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // Each entry is split at its first equals sign. The folder is made before the write; mkpath
    // also succeeds for one that exists, as when several files share it.
    for (const QString& file : files) {
        const qsizetype equals = file.indexOf('=');
        const QString path = tree.filePath(file.left(equals));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(WriteText(path, file.mid(equals + 1).toUtf8()));
    }
    const QString cgroupFile = tree.filePath("cgroup");
    const QString mountInfoFile = tree.filePath("mountinfo");
    QVERIFY(WriteText(cgroupFile, membership));
    // One arg call fills every %1 in the text, so the three lines of v1Mounts all get the folder.
    QVERIFY(WriteText(mountInfoFile, QString::fromUtf8(mounts).arg(tree.path()).toUtf8()));

    const GroupMemory memory =
        GroupMemory::Read(cgroupFile.toStdString(), mountInfoFile.toStdString());

    // Each group becomes a text like "unified/app.scope 100000000". Paths are made relative to the
    // tree because the temporary folder's name changes from run to run.
    QStringList found;
    for (const GroupMemory::Group& group : memory.Groups())
        found << QDir(tree.path()).relativeFilePath(QString::fromStdString(group.directory)) + ' ' +
                     (group.limit ? QString::number(*group.limit) : QString("none"));
    QCOMPARE(found, groups);
    const std::optional<std::uint64_t> left = memory.Headroom();
    // A headroom of 0 counts as limited; only the table's -1 stands for no limit.
    QCOMPARE(memory.Limited(), headroom >= 0);
    QCOMPARE(left.has_value(), headroom >= 0);
    if (left)
        QCOMPARE(static_cast<qint64>(*left), headroom);
}

QTEST_APPLESS_MAIN(TestGroupMemory)
#include "test_group_memory.moc"
