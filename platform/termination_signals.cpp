#include "platform/termination_signals.h"

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <mutex>

#include <glib-unix.h>

namespace platform {

namespace {

// The object that watches; only one at a time.
TerminationSignals* g_watcher = nullptr;

// The mask the watching thread waits with in the default main context's poll (its mask before
// Start), and the poll that was there before.
sigset_t g_waitMask;
GPollFunc g_previousPoll = nullptr;

// What the child of a fork unblocks (what Start blocked), while an object watches.
sigset_t g_childUnblocks;
std::atomic<bool> g_unblockInChild{false};

// SIGPIPE: nothing. The write that raised it fails with EPIPE, and the caller goes on.
void OnBrokenPipe(int) {}

// Whether the disposition is "ignored" (a handler of its own, even one taking SA_SIGINFO, is not).
bool Ignored(const struct sigaction& disposition)
{
    return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
}

// The default main context's poll on the watching thread: the one moment the termination signals
// are unblocked there, atomically with the wait, so that one that comes wakes the wait at once.
// GLib's own poll is poll(2) on the same records.
static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, fd) == offsetof(pollfd, fd) &&
              offsetof(GPollFD, events) == offsetof(pollfd, events) &&
              offsetof(GPollFD, revents) == offsetof(pollfd, revents));
gint PollTakingTheSignals(GPollFD* fds, guint count, gint timeoutMs)
{
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return ::ppoll(reinterpret_cast<pollfd*>(fds), count, timeoutMs < 0 ? nullptr : &timeout, &g_waitMask);
}

// In the child of a fork, the program the process starts: exec keeps a blocked mask (and gives
// every handler back the default), so the signals are unblocked before it, as they were before
// Start.
void UnblockInChild()
{
    if (g_unblockInChild.load(std::memory_order_acquire)) ::pthread_sigmask(SIG_UNBLOCK, &g_childUnblocks, nullptr);
}

// Takes every signal of `signals` that waits blocked, for this thread or for the process.
void DropWaiting(const sigset_t& signals)
{
    const timespec now{0, 0};
    for (;;) {
        const int taken = ::sigtimedwait(&signals, nullptr, &now);
        if (taken < 0 && errno != EINTR) return;  // EAGAIN: none waits
    }
}

}  // namespace

TerminationSignals::~TerminationSignals() { Stop(); }

bool TerminationSignals::Start(std::function<void(int)> onSignal)
{
    if (g_watcher != nullptr) return false;
    std::vector<int> handled;
    std::vector<struct sigaction> previous;
    for (int signal : kTerminationSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0) return false;
        if (Ignored(now)) continue;  // stays ignored
        handled.push_back(signal);
        previous.push_back(now);
    }
    // Blocked first: one that comes from here on waits for the context's poll.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : handled) sigaddset(&signals, signal);
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &signals, &before) != 0) return false;
    sigemptyset(&m_blocked);
    for (int signal : handled)
        if (!sigismember(&before, signal)) sigaddset(&m_blocked, signal);

    m_onSignal = std::move(onSignal);
    g_watcher = this;
    m_handled = std::move(handled);
    m_previous = std::move(previous);
    for (int signal : m_handled) {
        m_sources.push_back(g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                if (g_watcher != nullptr && g_watcher->m_onSignal) g_watcher->m_onSignal(GPOINTER_TO_INT(data));
                return G_SOURCE_CONTINUE;
            },
            GINT_TO_POINTER(signal)));
    }
    g_waitMask = before;
    g_previousPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, PollTakingTheSignals);
    g_childUnblocks = m_blocked;
    g_unblockInChild.store(true, std::memory_order_release);
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, UnblockInChild); });

    struct sigaction pipeNow {};
    if (::sigaction(SIGPIPE, nullptr, &pipeNow) == 0 && !Ignored(pipeNow)) {
        struct sigaction nothing {};
        nothing.sa_handler = OnBrokenPipe;
        sigemptyset(&nothing.sa_mask);
        nothing.sa_flags = SA_RESTART;  // a call the signal interrupts goes on
        m_pipeHandled = ::sigaction(SIGPIPE, &nothing, &m_previousPipe) == 0;
    }
    m_watching = true;
    return true;
}

void TerminationSignals::Stop()
{
    if (g_watcher != this) return;
    g_unblockInChild.store(false, std::memory_order_release);
    // GLib gives a signal whose last source goes the default disposition; the one it had before
    // Start follows. Meanwhile the signals stay blocked here: one that comes waits, and is dropped.
    for (unsigned source : m_sources) g_source_remove(source);
    for (size_t i = 0; i < m_handled.size(); ++i) ::sigaction(m_handled[i], &m_previous[i], nullptr);
    g_main_context_set_poll_func(nullptr, g_previousPoll);
    DropWaiting(m_blocked);
    ::pthread_sigmask(SIG_UNBLOCK, &m_blocked, nullptr);
    if (m_pipeHandled) ::sigaction(SIGPIPE, &m_previousPipe, nullptr);
    m_pipeHandled = false;
    m_sources.clear();
    m_handled.clear();
    m_previous.clear();
    m_onSignal = nullptr;
    m_watching = false;
    g_watcher = nullptr;
}

}  // namespace platform
