// The end of a program that caught a signal whose default action ends it: once it has put
// things back (the terminal, a half-written file), it dies of that signal, so that its parent
// sees the signal and not an exit status.
#pragma once

namespace lowlevel {

// Restores the default action of sig, raises it and lets it through, so that it ends the
// process even from inside a handler that blocks it. Async-signal-safe. A signal whose
// default action does not end the process ends it with status 128 + sig.
[[noreturn]] void DieBySignal(int sig);

}  // namespace lowlevel
