/*
 * Carries a signal out of its handler as one byte: the handler writes to one end of a socket pair,
 * and a notifier on the other end runs the callback from the event loop. The pair is process-wide,
 * so only one object may live at a time.
 */
#include "tools/InterruptSignals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace skelda::tools {
namespace {

// One process-wide pair: a signal handler can reach nothing else.
int interruptFds[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(interruptFds[1], &byte, 1);
}

} // namespace

InterruptSignals::InterruptSignals(QObject* context, std::function<void()> onInterrupt) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, interruptFds) != 0) {
        return; // the default actions stay: Ctrl-C still ends the process
    }
    notifier_ = std::make_unique<QSocketNotifier>(interruptFds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context,
                     [onInterrupt = std::move(onInterrupt)] {
                         char byte = 0;
                         // Takes one byte per activation, so two quick signals run the callback
                         // twice.
                         [[maybe_unused]] const auto n = ::read(interruptFds[0], &byte, 1);
                         onInterrupt();
                     });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

InterruptSignals::~InterruptSignals() {
    if (!notifier_) {
        return;
    }
    // The handlers go first, so that none writes to a closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    for (int& fd : interruptFds) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace skelda::tools
