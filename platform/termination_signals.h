// The signals that ask the program to end (SIGTERM from a desktop logging out or from kill,
// SIGHUP from the terminal it was started from going away, SIGINT from Ctrl+C), carried to the UI
// thread.
//
// GLib's signal sources (g_unix_signal_add) do the work: GLib's handler marks the signal, its
// worker thread wakes the default main context, and the context calls back between two events.
// That context is the one the toolkit's event loop runs, and so does every nested modal loop (a
// toolkit message box, a wx modal dialog, a popped-up menu): what a signal asks for runs on the UI
// thread, also while a box is shown. While the UI thread is busy (a report being saved) the
// signal waits: the call comes after the work has returned.
//
// The signals are taken by the thread that runs the default main context only, and only while
// it waits in that context's poll: the watching thread keeps them blocked at every other moment,
// so every thread it or any other thread starts from then on has them blocked too (the serial
// monitor, GLib's and GIO's threads), and no call of those threads is ever interrupted by them.
// A program the process starts through fork and exec (GLib's spawn, which the desktop opener
// uses) gets them unblocked again in its child, as they were before Start.
#pragma once
#include <signal.h>

#include <functional>
#include <vector>

namespace platform {

// The termination signals, in the order they are installed.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

class TerminationSignals {
public:
    TerminationSignals() = default;
    // Stops watching.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Watches each termination signal whose disposition is not SIG_IGN now (a background job of a
    // non-interactive shell has SIGINT ignored, nohup ignores SIGHUP: those stay ignored) from the
    // default main context: onSignal(signal) runs on the thread that runs that context. A signal
    // that comes again before the call of its first coming is one call; of different signals
    // that wait together each is called once, in no particular order. Called on
    // the thread that runs the default main context, best before any other thread is started (a
    // thread started before keeps the signals unblocked and may take them: they still reach the
    // context). False, with nothing changed, when another object watches already.
    // While it watches, a write to a pipe whose reader has gone (standard error into a pager
    // closed with the terminal) fails with EPIPE instead of ending the program before it has
    // given its port up: SIGPIPE gets a handler that does nothing (a handler rather than
    // SIG_IGN, which a program started from here would inherit), unless it is ignored already.
    bool Start(std::function<void(int)> onSignal);
    // Gives each signal back the disposition it had before Start, unblocks on this thread what
    // Start blocked, and stops watching; a signal that came and was not yet called is dropped.
    // On the thread that called Start, not from within onSignal.
    void Stop();
    bool Watching() const { return m_watching; }
    // The signals Start watches.
    const std::vector<int>& Handled() const { return m_handled; }

private:
    std::function<void(int)> m_onSignal;
    std::vector<int> m_handled;
    std::vector<struct sigaction> m_previous;  // one per handled signal, in the same order
    std::vector<unsigned> m_sources;           // GLib's source of each handled signal
    sigset_t m_blocked{};                      // what Start blocked on its thread
    struct sigaction m_previousPipe {};        // SIGPIPE's, when it was given the handler
    bool m_pipeHandled = false;
    bool m_watching = false;
};

}  // namespace platform
