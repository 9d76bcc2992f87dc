// The Win32 backend's replaced Winsock calls, in place while a fault
// injector or a test clock lives (platform/seams.h): each is counted and may
// be failed, and a blocking receive times out on the test clock.
#include <winsock2.h>

#include "platform/seams.h"
#include "platform/win32/socket_state.h"
#include "platform/win32/system_calls.h"

namespace ql::platform::win32 {

namespace {

// How often a receive timed on the test clock looks again at the clock.
constexpr DWORD kClockSliceMilliseconds = 10;

// True when this call is the one planted to fail; the error is then set.
bool Fails(SystemCall call) {
  int winsockError = 0;
  if (!seam::Enter(call, &winsockError)) return false;
  ::WSASetLastError(winsockError);
  return true;
}

std::uint32_t ReceiveTimeout(SOCKET s) {
  DWORD milliseconds = 0;
  int size = sizeof milliseconds;
  if (::getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&milliseconds), &size) != 0) return 0;
  return milliseconds;
}

// Waits for an overlapped receive under way: on the socket's timeout, or,
// while a test clock lives, in short slices until the test clock has passed
// it, as Winsock would have once that much real time had passed. 0 once the
// receive is done, else its error, as a blocking receive gives it.
int AwaitReceive(SOCKET s, WSAOVERLAPPED& overlapped, std::uint32_t timeout, DWORD* received) {
  bool timedOut = false;
  bool done = false;
  if (seam::TestClockLives()) {
    seam::ReceiveWait wait(timeout);
    while (!done && !timedOut && !wait.ClockGone()) {
      done =
          ::WSAWaitForMultipleEvents(1, &overlapped.hEvent, FALSE, kClockSliceMilliseconds, FALSE) != WSA_WAIT_TIMEOUT;
      timedOut = !done && wait.Passed();
    }
  }
  if (!done && !timedOut) {
    timedOut = ::WSAWaitForMultipleEvents(1, &overlapped.hEvent, FALSE, timeout == 0 ? WSA_INFINITE : timeout, FALSE) ==
               WSA_WAIT_TIMEOUT;
  }
  if (timedOut) ::CancelIoEx(reinterpret_cast<HANDLE>(s), &overlapped);
  DWORD flags = 0;
  if (::WSAGetOverlappedResult(s, &overlapped, received, TRUE, &flags)) return 0;
  const int error = ::WSAGetLastError();
  // Cancelled: by the timeout, or by an interrupt or a close from another
  // thread (the handle then names no socket any more), which a blocking
  // receive reports as interrupted.
  if (error != WSA_OPERATION_ABORTED && error != WSAENOTSOCK) return error;
  return timedOut ? WSAETIMEDOUT : WSAEINTR;
}

// A blocking receive made overlapped, so that the test learns it is inside
// only once Winsock has it under way: a close that came between the seam
// and the system would find no receive to wake. An event selection's
// non-blocking socket receives as it is.
int WSAAPI Recv(SOCKET s, char* buffer, int length, int flags) {
  int winsockError = 0;
  const bool fails = seam::Enter(SystemCall::kRecv, &winsockError, false);
  if (fails || IsSelected(s)) {
    seam::Inside(SystemCall::kRecv);
    if (!fails) return ::recv(s, buffer, length, flags);
    ::WSASetLastError(winsockError);
    return SOCKET_ERROR;
  }
  const std::uint32_t timeout = ReceiveTimeout(s);
  WSAOVERLAPPED overlapped{};
  overlapped.hEvent = ::WSACreateEvent();
  if (overlapped.hEvent == WSA_INVALID_EVENT) {
    seam::Inside(SystemCall::kRecv);
    return ::recv(s, buffer, length, flags);
  }
  WSABUF piece{static_cast<ULONG>(length), buffer};
  DWORD received = 0;
  DWORD flagsInOut = static_cast<DWORD>(flags);
  int error = ::WSARecv(s, &piece, 1, &received, &flagsInOut, &overlapped, nullptr) == 0 ? 0 : ::WSAGetLastError();
  seam::Inside(SystemCall::kRecv);
  if (error == WSA_IO_PENDING) error = AwaitReceive(s, overlapped, timeout, &received);
  ::WSACloseEvent(overlapped.hEvent);
  if (error != 0) {
    ::WSASetLastError(error);
    return SOCKET_ERROR;
  }
  return static_cast<int>(received);
}
int WSAAPI Send(SOCKET s, const char* data, int length, int flags) {
  return Fails(SystemCall::kSend) ? SOCKET_ERROR : ::send(s, data, length, flags);
}
int WSAAPI Connect(SOCKET s, const sockaddr* address, int length) {
  return Fails(SystemCall::kConnect) ? SOCKET_ERROR : ::connect(s, address, length);
}
int WSAAPI Shutdown(SOCKET s, int how) { return Fails(SystemCall::kShutdown) ? SOCKET_ERROR : ::shutdown(s, how); }
int WSAAPI CloseSocket(SOCKET s) { return Fails(SystemCall::kClose) ? SOCKET_ERROR : ::closesocket(s); }
int WSAAPI Select(int unused, fd_set* readable, fd_set* writable, fd_set* failed, timeval* wait) {
  return Fails(SystemCall::kPoll) ? SOCKET_ERROR : ::select(unused, readable, writable, failed, wait);
}
DWORD WSAAPI WaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL all, DWORD milliseconds, BOOL alertable) {
  return Fails(SystemCall::kPoll) ? WSA_WAIT_FAILED
                                  : ::WSAWaitForMultipleEvents(count, events, all, milliseconds, alertable);
}

const SystemCalls kReplacedCalls = {Recv, Send, Connect, Shutdown, CloseSocket, Select, WaitForMultipleEvents};

}  // namespace

}  // namespace ql::platform::win32

namespace ql::platform::seam {

void UseReplacedCalls(bool replaced) {
  win32::activeSystemCalls.store(replaced ? &win32::kReplacedCalls : &win32::kRealSystemCalls,
                                 std::memory_order_release);
}

}  // namespace ql::platform::seam
