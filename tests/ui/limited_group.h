#pragma once

// A memory group of the tests' own, for the cases that run the search under a
// control group's memory limit.

#include "group_memory.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

inline bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text) == text.size() && file.flush();
}

// A memory group of its own just below this process's group, limited to
// `bytes`; removed when the object goes, which it can be only once no process
// is left in it. Why not, where it cannot be had.
class LimitedGroup {
  public:
    explicit LimitedGroup(std::uint64_t bytes) {
        const std::vector<primora::GroupMemory::Group> groups =
            primora::GroupMemory::OfThisProcess().Groups();
        if (groups.empty()) {
            failure_ = "no memory controller is mounted in sight";
            return;
        }
        const primora::GroupMemory::Group& own = groups.front();
        v2_ = own.v2;
        directory_ =
            QString::fromStdString(own.directory) + QString("/primora-test-%1").arg(::getpid());
        if (!QDir().mkdir(directory_)) {
            failure_ = QString("cannot make a memory group in %1: %2")
                           .arg(QString::fromStdString(own.directory),
                                QString::fromLocal8Bit(std::strerror(errno)));
            directory_.clear();
            return;
        }
        // Enabling it below would change the machine's own groups.
        if (v2_ && !QFile::exists(LimitFile())) {
            failure_ = QString("the memory controller is not enabled below %1")
                           .arg(QString::fromStdString(own.directory));
            return;
        }
        if (!Limit(bytes))
            failure_ = QString("cannot limit the memory group %1: %2")
                           .arg(directory_, QString::fromLocal8Bit(std::strerror(errno)));
    }
    LimitedGroup(const LimitedGroup&) = delete;
    LimitedGroup& operator=(const LimitedGroup&) = delete;
    ~LimitedGroup() {
        if (!directory_.isEmpty())
            ::rmdir(QFile::encodeName(directory_));
    }

    const std::optional<QString>& Failure() const { return failure_; }
    // Moves the calling process into the group.
    bool Join() const { return WriteText(ProcsFile(), "0"); }
    // The file that moves a process in, for a child that joins between fork
    // and exec, where it may only make system calls.
    QString ProcsFile() const { return directory_ + "/cgroup.procs"; }
    // Sets the limit anew.
    bool Limit(std::uint64_t bytes) const {
        return WriteText(LimitFile(), QByteArray::number(static_cast<qulonglong>(bytes)));
    }
    // How often the kernel's out-of-memory killer struck in the group; -1
    // where it does not say.
    qint64 OomKills() const {
        QFile events(directory_ + (v2_ ? "/memory.events" : "/memory.oom_control"));
        if (!events.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : events.readAll().split('\n')) {
            if (line.startsWith("oom_kill "))
                return line.mid(9).toLongLong();
        }
        return -1;
    }

  private:
    QString LimitFile() const {
        return directory_ + (v2_ ? "/memory.max" : "/memory.limit_in_bytes");
    }

    bool v2_ = false;
    QString directory_;
    std::optional<QString> failure_;
};
