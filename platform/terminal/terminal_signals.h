#pragma once
// The signals the terminal platform answers: a resize or a resume asks for a repaint
// (and a resume for raw mode again); a request to end or a fatal fault puts the
// terminal back, then lets the signal end the process as it would have; the stop key
// is ignored.

namespace platform::terminal {

class TerminalRestore;

// Installs the handlers; restore is what the ending signals run.
void InstallSignalHandlers(TerminalRestore& restore);
// Puts back the dispositions the handlers replaced.
void RemoveSignalHandlers();

// Whether a resize or a resume arrived since the last call.
bool TakeResize();
bool TakeResume();

}  // namespace platform::terminal
