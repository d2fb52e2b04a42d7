// Why the last connection step that failed did fail, in words for the user:
// which host and port, and whether it refused, closed, went quiet or ran
// past its deadline. The protocols' own texts do not always say it (a
// refused open has none); the program prints this after a failed operation.
#pragma once

#include <string>

// Replaces the reason (printf format).
void NoteNetFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The reason of this thread's last failure since the last clear, or empty.
std::string LastNetFailure();
void ClearNetFailure();
// True when the last failure was a connect that did not reach the server
// (refused, unanswered, unreachable): nothing of the request got there, so
// the same request may be sent again later.
bool LastNetFailureUnreached();

// "host:port", host "127.0.0.1" when empty.
std::string PeerText(const char* host, unsigned short port);
// Notes how the last transfer loop ended (a short transfer, an error, the
// deadline, the idle limit) as the reason why the peer failed in phase
// ("the open request", "the status query", …).
void NoteTransferFailure(const std::string& peer, const char* phase);
// Notes why a connect failed (a Winsock error; timeoutMs the wait it had).
void NoteConnectFailure(const std::string& peer, int error, int timeoutMs);
