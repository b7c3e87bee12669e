#pragma once
// The signals the terminal platform answers: a resize or a resume asks for a repaint
// (and a resume for raw mode again); a request to end or a fatal fault runs the
// program's hook, puts the terminal back, then lets the signal end the process as it
// would have; the stop key is ignored.

namespace platform::terminal {

class TerminalRestore;

// Installs the handlers; restore is what the ending signals run.
void InstallSignalHandlers(TerminalRestore& restore);

// What the program must undo before a signal ends it (files it moved or had made), run
// by the ending signals before the terminal is put back. It runs inside the signal
// handler, so it may only make calls that are safe there. Null for none.
using EndingSignalHook = void (*)() noexcept;
void SetEndingSignalHook(EndingSignalHook hook);
// Puts back the dispositions the handlers replaced.
void RemoveSignalHandlers();

// Whether a resize or a resume arrived since the last call.
bool TakeResize();
bool TakeResume();

// Readable after a resize or a resume, until DrainSignalWake: a wait that polls it
// beside its input cannot sleep through a signal that came just before it blocked.
// -1 while no handlers are installed.
int SignalWakeFd();
void DrainSignalWake();

}  // namespace platform::terminal
