#pragma once

// A FUSE file system of the tests' own, served by a thread of the test
// process: a passthrough over a backing folder that refuses what network
// and FAT mounts refuse, each as they answer (no owner, no mode, no exchange
// of names, no open for writing that keeps the old bytes, a folder of another
// account on the server that the mount shows as writable, a cut refused once
// made, no write at a file's end). It runs in the
// private mount namespace that the list file faults set up, so a dying test
// leaves no mount behind. It checks nothing.

#include "list_file_faults.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <thread>

struct fuse;

namespace faults {

struct MountServed;

// What the mount refuses, each with the error that it answers; 0 lets it
// through to the backing folder.
struct Refusals {
    int chown = 0;
    int chmod = 0;
    int exchange = 0; // rename with RENAME_EXCHANGE
    // An open for writing without O_TRUNC.
    int keepingOpen = 0;
    // Shows every file and folder as the user's that asks.
    bool shownAsUsers = false;
    // Every new file and every open for writing, as in a folder and file of
    // another account on the server, which the mount shows as writable.
    int writing = 0;
    // Every write, as on a server whose disk is full.
    int writes = 0;
    // Every new file, write and change of length, but not the open, as in a
    // folder and file of another account on a mount that asks the server only
    // once a file changes.
    int changing = 0;
    // Every cut to a shorter length, made and then answered with this error,
    // as kio-fuse over SFTP answers for another account's file, which it
    // sends whole to the server once it is closed.
    int madeCut = 0;
    // Every write that starts at or past the end of a file that is not empty,
    // and every lengthening, as FAT through FUSE (fusefat) answers.
    int pastEnd = 0;
};

class RefusingMount final {
  public:
    RefusingMount();
    RefusingMount(const RefusingMount&) = delete;
    RefusingMount& operator=(const RefusingMount&) = delete;
    ~RefusingMount();

    // Why there is no mount, if there is none.
    const std::optional<Unavailable>& Failure() const { return failure_; }
    QString MountPoint() const { return mountPoint_->path(); }
    // The folder that the mount shows.
    QString Backing() const { return backing_->path(); }
    // Takes effect at the next call that the mount serves.
    void Refuse(const Refusals& refusals);

  private:
    std::optional<QTemporaryDir> backing_;
    std::optional<QTemporaryDir> mountPoint_;
    std::optional<Unavailable> failure_;
    std::unique_ptr<MountServed> served_;
    fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread server_;
};

} // namespace faults
