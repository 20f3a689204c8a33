#pragma once

// The signals held while the list file is saved: those that a write raises,
// taken back unseen, and those that ask the program to end, let act once the
// file is in one state or the other.

#include <signal.h>

#include <cstddef>
#include <iterator>

namespace primora::listfile {

// A write past the file size limit raises SIGXFSZ, and one into a pipe that
// its reader has closed raises SIGPIPE; the default action of each ends the
// program. Both go to the writing thread, so held blocked on it while saving,
// they are taken back unseen and the write fails with EFBIG or EPIPE alone. A
// caller that blocks one itself keeps it.
class WriteSignalsHeld final {
  public:
    WriteSignalsHeld();
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;
    ~WriteSignalsHeld();

  private:
    sigset_t signals_{};
};

// The signals that ask a program to end, as a logout, a closed terminal or
// Ctrl+C sends them.
inline constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
inline constexpr std::size_t TerminationSignalCount = std::size(TerminationSignals);

// Holds the termination signals off while the file is between two states, so
// that the old list or the whole new one is left, and then lets each that
// arrived act as it asks: most often the program ends, by that signal. Sent to
// the process, such a signal may go to any of its threads, so blocking it on
// the saving thread would not hold it: a handler of the whole process notes
// it instead. An ignored signal stays ignored.
class TerminationHeld final {
  public:
    TerminationHeld();
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;
    ~TerminationHeld() { Release(); }

    // Puts back what each signal did before, then raises those that arrived.
    void Release();

  private:
    struct sigaction previous_[TerminationSignalCount] {};
    bool held_[TerminationSignalCount] = {};
};

} // namespace primora::listfile
