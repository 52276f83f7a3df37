// The signals that ask the desktop program to end (SIGINT, SIGTERM, SIGHUP), turned into a byte
// on a pipe so that the event loop ends the run in order and its scratch directory goes with it.
#pragma once

namespace TerminationSignals {

// Installs the handlers; a signal the process started with ignored stays ignored. The first
// signal only writes to the pipe; a second one, when the run did not end after the first, ends
// the process at once (the files registered with CleanupOnSignal are removed; the scratch
// directory is left to the next start, which removes it). False when the pipe cannot be made.
bool Install();
// Becomes readable when a signal came; -1 before Install.
int GetDescriptor();
// Empties the pipe; gives the first signal received since Install, 0 for none.
int TakeSignal();
// The first signal received since Install, 0 for none; does not touch the pipe.
int GetReceived();
// Ends the process as `signal` does by default, once the run has ended in order.
[[noreturn]] void EndBy(int signal);

}  // namespace TerminationSignals
