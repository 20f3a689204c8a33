#pragma once

// What the list file tests and the Save command's tests share to cause file
// faults for real: a scratch directory that may be a small file system of its
// own, and a forked child that saves under a file size limit or as a user
// without root's privileges. It fakes no fault and checks no result.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>

namespace faults {

inline constexpr uid_t NobodyId = 65534;
inline constexpr gid_t NogroupId = 65534;
// No test process runs as this user: it owns the files of "another user".
inline constexpr uid_t OtherUserId = 65533;

inline constexpr int ChildCannotDropRoot = 3;
inline constexpr int ChildCannotLimit = 4;

// Skips a case whose fault cannot be caused here, but fails it in CI, which
// must cause them all.
#define SKIP_UNLESS_CI(reason)                                                                     \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(reason);                                                                         \
        QSKIP(reason);                                                                             \
    } while (false)

// A fresh temporary directory, current for the object's life. Given a size in
// bytes, the directory is a tmpfs of that size, mounted in a mount namespace
// of this test process alone: nothing reaches the host's mounts, and the
// mount goes with the process if a test dies.
class ScratchDir final {
  public:
    explicit ScratchDir(qint64 diskBytes = 0);
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();
    // Where a small file system was asked for but cannot be mounted: mounting
    // needs root.
    bool MountFailed() const { return mountFailed_; }
    bool Entered() const { return entered_; }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

  private:
    QString previous_;
    QTemporaryDir dir_;
    bool mounted_ = false;
    bool mountFailed_ = false;
    bool entered_ = false;
};

struct ChildSetup {
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Root ignores permission bits, so a root test saves as nobody instead.
    bool dropRoot = false;
};

struct ChildRun {
    int exitCode = -1; // 0 once the child has sent its report
    QByteArray report;
};

// Runs `work` in a forked child under `setup`, so that its limit and user stay
// out of the test process, and returns the bytes that `work` returned there.
// A write past the limit fails with EFBIG, as one on a full disk fails with
// ENOSPC.
ChildRun RunInChild(const ChildSetup& setup, const std::function<QByteArray()>& work);

// Where a test puts the old list file.
enum class Placement {
    WritableDirectory,         // the scratch directory, where every user may make files
    ReadOnlyDirectory,         // the scratch directory, made read-only
    LinkIntoReadOnlyDirectory, // a read-only one inside it, which the list file name links to
};

// Writes `previous` as a list file that every user may write, placed as
// `placement` says; returns the path of the file written, or an empty one.
QString PlaceListFile(const ScratchDir& scratch, Placement placement, const QByteArray& previous);

QByteArray ReadBytes(const QString& path);
bool WriteBytes(const QString& path, const QByteArray& bytes);

} // namespace faults
