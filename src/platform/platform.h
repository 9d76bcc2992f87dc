// The one boundary to the operating system. Everything above this header speaks
// Winsock's conventions: results of 0 / -1, Winsock error numbers, socket-level
// option 0xffff, movable memory blocks, a thread last-error value. The Win32
// backend is those calls themselves; the POSIX backend reproduces them. The
// Win32 backend checks at compile time that every number and layout below is
// Winsock's own.
//
// Unless a call says otherwise: it may come from any thread, and a failure
// leaves its cause in the thread's last-error value (read it with
// SocketError() or GetThreadError()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ql::platform {

// The 16-bit character of URLs and file names, the same type as the public
// header's (the API layer checks that the two agree).
#if defined(_WIN32)
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif

// ---- library start and stop ----------------------------------------------
// Starts the socket library (Winsock 2.0). False means the library must not
// load. Called as the library loads (or by a program that links the layers
// directly), before any socket call, and StopNetworking after the last one;
// Winsock counts the pairs. POSIX has nothing to start.
bool StartNetworking();
void StopNetworking();
// One function the library's upper layers give to run as the library
// unloads, before networking stops (on Windows from DLL_PROCESS_DETACH, on
// POSIX from the library's destructor): it closes what they keep open
// across sources. Null: nothing runs. The last one set counts.
void SetUnloadHook(void (*hook)());
// Runs the hook, if one is set; the entry points call it.
void RunUnloadHook();

// ---- the thread's last-error value ---------------------------------------
// One value per thread, shared with socket errors exactly as Windows shares
// GetLastError and WSAGetLastError. Never fail; touch no other thread's value.
int GetThreadError();
void SetThreadError(int code);

// ---- the thread's text ---------------------------------------------------
// A short text per thread beside its last-error value (the library keeps the
// last failure in words there). Both calls leave the thread's last-error
// value as it was. Windows keeps the texts in a TLS slot of its own that the
// library frees as it unloads, so a host that loads and unloads it over and
// over never runs out of slots; a thread's text goes when the thread ends.
constexpr std::size_t kThreadTextCapacity = 1024;
// Keeps text, cut to kThreadTextCapacity - 1 bytes.
void SetThreadText(const char* text, std::size_t length);
// Copies the thread's text, NUL-terminated, into out (kThreadTextCapacity
// bytes); empty when the thread has none.
void GetThreadText(char* out);
// The library is unloading (Windows: its process detach), or a thread of the
// host's is ending (thread detach): what was kept for it is freed.
void ReleaseThreadTexts();
void ReleaseThisThreadText();

// ---- sockets -------------------------------------------------------------
// Every call may come from any thread, several at once on one handle. A
// failed call leaves its Winsock number in the thread's last-error value;
// a call that succeeds may leave that value as it was or set it to 0 (as
// Winsock may), so callers read it only after a failure. Any call on a
// handle that is no open socket fails with 10038.
//
// Handle values after a close differ between the backends. POSIX tags each
// handle with a registration number, so a closed handle never reaches a
// socket opened later: its calls fail with 10038. Winsock gives the value to
// the next socket opened anywhere in the process, so a stale handle may reach
// a stranger's socket. Nothing here protects against that: the net layer's
// use count keeps a handle open while any of its calls may still reach it.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kInvalidSocket = ~SocketHandle(0);
constexpr int kSocketError = -1;

constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kSolSocket = 0xffff;
constexpr int kSoReuseAddr = 0x0004;
constexpr int kSoKeepAlive = 0x0008;
constexpr int kSoLinger = 0x0080;  // value: Winsock's { u_short onoff; u_short seconds; }
constexpr int kSoSndBuf = 0x1001;
constexpr int kSoRcvBuf = 0x1002;
constexpr int kSoSndTimeo = 0x1005;
constexpr int kSoRcvTimeo = 0x1006;
constexpr int kIpProtoTcp = 6;
constexpr int kTcpNoDelay = 0x0001;
constexpr int kMsgPeek = 0x2;
constexpr int kShutdownBoth = 2;
// Timeouts (kSoSndTimeo, kSoRcvTimeo) are a 32-bit count of milliseconds, 0
// for none; kSoLinger takes the two u_shorts above; every other option an int.

// Winsock error numbers the library and its tests name. The POSIX backend
// maps errno onto them: EPIPE becomes 10054, ENOMEM 10055, EINPROGRESS 10035
// (as Winsock reports a connect under way), and a cause without a Winsock
// counterpart 10022.
constexpr int kWsaEintr = 10004;
constexpr int kWsaEbadf = 10009;
constexpr int kWsaEacces = 10013;
constexpr int kWsaEfault = 10014;
constexpr int kWsaEinval = 10022;
constexpr int kWsaEmfile = 10024;
constexpr int kWsaEwouldblock = 10035;
constexpr int kWsaEinprogress = 10036;
constexpr int kWsaEnotsock = 10038;
constexpr int kWsaEmsgsize = 10040;
constexpr int kWsaEnoprotoopt = 10042;
constexpr int kWsaEafnosupport = 10047;
constexpr int kWsaEaddrinuse = 10048;
constexpr int kWsaEaddrnotavail = 10049;
constexpr int kWsaEnetunreach = 10051;
constexpr int kWsaEconnaborted = 10053;
constexpr int kWsaEconnreset = 10054;
constexpr int kWsaEnobufs = 10055;
constexpr int kWsaEisconn = 10056;
constexpr int kWsaEnotconn = 10057;
constexpr int kWsaEtimedout = 10060;
constexpr int kWsaEconnrefused = 10061;
constexpr int kWsaEhostunreach = 10065;

// IPv4 socket address, laid out as Winsock's (and BSD's) sockaddr_in.
struct SocketAddressV4 {
  std::uint16_t family;
  std::uint16_t port;     // network byte order
  std::uint32_t address;  // network byte order
  std::uint8_t zero[8];
};
static_assert(sizeof(SocketAddressV4) == 16, "sockaddr_in is 16 bytes");

// The new handle, blocking and without options set, or kInvalidSocket:
// 10047 for a family other than kAfInet / kAfInet6, 10024 when the process
// has no handles left, 10055 without memory.
SocketHandle SocketOpen(int family, int type, int protocol);
// 0, or -1 with the cause in SocketError(): 10061 refused, 10060 timed out,
// 10035 on a socket made non-blocking by EventSelect (the outcome is then
// reported as FD_CONNECT), 10004 when SocketInterrupt ended it, 10038 for a
// handle that is no socket. A blocking connect waits in slices of
// kInterruptCheckMilliseconds, so an interrupt from another thread ends it
// within one slice on both backends, even one that began before the connect
// did. Safe to call while another thread interrupts the socket.
int SocketConnect(SocketHandle s, const void* address, int length);
// The bytes taken, or -1: 10004 once the socket has been interrupted, 10060
// when a send timeout expires, 10035 on a non-blocking socket that is full,
// 10054 / 10053 for a connection that has gone.
int SocketSend(SocketHandle s, const void* data, int length, int flags);
// The bytes received, 0 at the peer's orderly close, or -1: 10004 when
// SocketInterrupt ended the receive or came before it (what would have been
// an end of stream then counts as interrupted too), 10060 when the receive
// timeout expires, 10035 on a non-blocking socket with nothing there, 10054
// after a reset.
int SocketRecv(SocketHandle s, void* buffer, int length, int flags);
// 0, or -1: 10042 for an option the backend does not know (POSIX knows
// exactly the k... options above), 10014 for a value too short or null.
// Reaches an interrupted socket too.
int SocketSetOption(SocketHandle s, int level, int option, const void* value, int length);
// Reads an int option (POSIX knows kTcpNoDelay, kSoKeepAlive, kSoReuseAddr,
// kSoSndBuf, kSoRcvBuf) into *value (*length: in the room, out the bytes
// written). 0, or -1: 10042 for an option the backend does not know, 10014
// for a value too short or null.
int SocketGetOption(SocketHandle s, int level, int option, void* value, int* length);
// Releases the handle: 0, or -1 with 10038 when it is no open socket. A call
// still blocked on the handle in another thread returns -1 at once (10004 on
// POSIX; on Windows whatever Winsock gives), but on Windows the handle's
// value may then be given to the next socket opened anywhere in the process:
// a caller that may still be using the handle interrupts it instead and
// closes it once that use has ended.
int SocketClose(SocketHandle s);
// Ends every call in progress on s and makes each later receive, send,
// connect or accept on it fail with 10004 at once, without releasing the
// handle: its value stays s's until SocketClose. Options, names and event
// selection still reach the socket. 0, or -1 with 10038.
// Callable from any thread, and never blocks. Both backends shut the
// connection down in both directions; Windows also cancels the handle's
// pending I/O (CancelIoEx), as a shutdown does not wake a receive there.
int SocketInterrupt(SocketHandle s);
// How often a blocking connect looks for an interrupt.
constexpr std::uint32_t kInterruptCheckMilliseconds = 20;
// The new handle, blocking even when the listener is not, or kInvalidSocket:
// 10035 on a non-blocking listener with nothing pending, 10004 once the
// listener has been interrupted. address and length may both be null.
SocketHandle SocketAccept(SocketHandle s, void* address, int* length);
// 0, or -1: 10048 for an address in use, 10049 for one not on this machine,
// 10022 for a socket already bound.
int SocketBind(SocketHandle s, const void* address, int length);
// 0, or -1 (10022 for a socket not bound, on Windows).
int SocketListen(SocketHandle s, int backlog);
// Writes the socket's own address, family in Winsock's numbering, and its
// length in *length (in: the room at address). 0, or -1 (10022 unbound on
// Windows; POSIX gives the wildcard address).
int SocketGetName(SocketHandle s, void* address, int* length);
// 0, or -1 (10057 for a socket not connected). how: 0 receives, 1 sends,
// kShutdownBoth both.
int SocketShutdown(SocketHandle s, int how);
// Waits up to milliseconds (0: only looks) for s to have something to
// receive: data, the peer's close or an error. 1 when it has, 0 when the time
// passed first, -1 with the cause in SocketError() (10004 once interrupted).
int SocketWaitReadable(SocketHandle s, std::uint32_t milliseconds);
// The Winsock error number of the calling thread's last failed socket call:
// the thread's last-error value, which a later failure of any kind replaces.
int SocketError();

// inet_addr and inet_ntoa with Winsock's accepted forms (a, a.b, a.b.c,
// a.b.c.d; decimal, octal 0…, hex 0x… with at least one digit), ended by
// the text's end or any white space; INADDR_NONE (0xffffffff) on failure.
// A text of one space is address 0, as Winsock has it. Neither touches the
// thread's last-error value.
std::uint32_t InetAddr(const char* text);
// Dotted form of a network-order address, written into out (at least 16
// bytes). Safe from several threads at once.
void InetNtoa(std::uint32_t address, char out[16]);
std::uint16_t HostToNetShort(std::uint16_t value);
std::uint16_t NetToHostShort(std::uint16_t value);

// ---- network event objects -----------------------------------------------
// Winsock's WSAEventSelect model. On POSIX an event handle is a number of the
// backend's own and is never reused, so a closed one fails as unknown (6);
// on Windows it is a kernel event handle, which the system may reuse.
using EventHandle = void*;
constexpr int kFdRead = 1;
constexpr int kFdWrite = 2;
constexpr int kFdOob = 4;
constexpr int kFdAccept = 8;
constexpr int kFdConnect = 16;
constexpr int kFdClose = 32;
constexpr std::uint32_t kWaitFailed = 0xffffffff;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr int kErrorInvalidHandle = 6;
constexpr std::uint32_t kMaxWaitEvents = 64;

// Laid out as WSANETWORKEVENTS: errorCode[i] is the Winsock number of the
// event whose bit is 1 << i (0 when it succeeded).
struct NetworkEvents {
  int networkEvents;
  int errorCode[10];
};

// A new manual-reset event, not signalled; null when none can be made.
EventHandle EventCreate();
// False (6 on POSIX) for a handle that is no open event.
bool EventClose(EventHandle event);
// Has event signalled whenever one of the FD_* events in mask happens on s,
// replacing s's earlier selection; makes s non-blocking for good, even with
// mask 0. 0, or -1: 10038, or (POSIX) 10022 for an event not open. Closing
// the socket ends its selection.
int EventSelect(SocketHandle s, EventHandle event, int mask);
// Waits for any one of count (1 to kMaxWaitEvents) events; the index of the
// lowest signalled one, kWaitTimeout, or kWaitFailed with the cause in
// SocketError(): 6 when one of them is not open, 87 for a count out of
// range. Several threads may wait on one event.
std::uint32_t EventWaitAny(std::uint32_t count, const EventHandle* events, std::uint32_t milliseconds);
// Reports and clears the events recorded for s, and resets event. 0, or -1:
// 10038, 10014 for a null out.
int EventEnumerate(SocketHandle s, EventHandle event, NetworkEvents* out);

// ---- kernel ---------------------------------------------------------------
// A re-entrant lock, as a Windows critical section. Unlike std::mutex on
// Windows its calls leave the thread's last-error value alone, so a lock
// taken just after a failed call keeps that call's cause. Destroyed only
// while no thread holds or waits for it.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  // Enter blocks while another thread holds the lock; the thread that holds
  // it may enter again, and must leave as often as it entered.
  void Enter();
  // Enters when that needs no wait; false (and nothing held) otherwise.
  bool TryEnter();
  void Leave();

 private:
  alignas(8) unsigned char storage_[64];
};

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionGuard() { section_.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& section_;
};

// Movable, zero-filled memory blocks (GlobalAlloc with GMEM_MOVEABLE |
// GMEM_ZEROINIT). None of these functions changes the thread's last-error value.
using MemoryBlock = void*;
MemoryBlock MemoryAlloc(std::size_t size);
MemoryBlock MemoryReAlloc(MemoryBlock block, std::size_t size);  // null on failure; block stays
void* MemoryLock(MemoryBlock block);                             // null on failure
void MemoryUnlock(MemoryBlock block);
void MemoryFree(MemoryBlock block);
std::size_t MemorySize(MemoryBlock block);

// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, outSize,
// NULL, NULL): bytes written including the terminator, or 0 when the result
// does not fit. A character the code page lacks becomes '?', never a
// look-alike ('／' must not turn into a URL's '/'). POSIX takes the code page
// to be Windows-1252. Keeps the thread's last-error value.
int WideToAnsi(const WideChar* text, char* out, int outSize);

// A download's target, written in whole blocks straight to the system.
// Opening creates or empties it and never blocks (a FIFO without a reader
// fails at once); discarding deletes it only while the name still leads to
// the very regular file that was opened, never to a device, a FIFO, a
// directory, a symbolic link or a file put in its place.
struct OutputFile;
OutputFile* OpenOutputFile(const WideChar* name);  // null when it cannot be opened
bool WriteOutputFile(OutputFile* file, const char* data, std::uint32_t size);
// Closes and frees file. keep false deletes it (when still ours); so does a
// failed close. True when the file was kept and closed cleanly.
bool CloseOutputFile(OutputFile* file, bool keep);
// ---- the files of an extended download ---------------------------------
// A target given through symbolic links is followed to the file they lead
// to: that file is what a download replaces (in its own folder), so the
// links stay links.
enum class TargetKind {
  kReplaceable,  // nothing there yet, or a regular file we may write
  kNotAFile,     // a device, FIFO or other non-file: written in place
  kReadOnly,     // a regular file without write permission: refused
};
TargetKind CheckTarget(const WideChar* target);
// The target itself, for writing in place: never created empty nor emptied
// by the open, so a download that fails before its first byte leaves an
// existing file as it was (ResizeOutputFile empties it once the first byte
// has come). Discarding deletes it only when this open created it.
OutputFile* OpenInPlaceFile(const WideChar* name);
// A new file with a short name of its own (".ql....tmp") in the folder of
// the file the target leads to, never one that already exists.
OutputFile* OpenReplacementFile(const WideChar* target);
// The resumable partial "<target>.part" beside the file the target leads
// to, opened without emptying it and positioned at its end; *size is its
// length. Null when it cannot be opened (a name too long for the folder).
OutputFile* OpenPartialFile(const WideChar* target, std::int64_t* size);
// Cuts or extends a regular file to size and writes on from there; true
// for a file that is no regular file (there is nothing to cut).
bool ResizeOutputFile(OutputFile* file, std::int64_t size);
// A small file beside file ("<name>.meta") that tells what the file holds:
// written whole (false on failure), read back (false when missing), removed.
bool WriteSideFile(OutputFile* file, const std::string& text);
bool ReadSideFile(OutputFile* file, std::string* text);
void RemoveSideFile(OutputFile* file);
// Flushes file to the disk, gives it the permissions (POSIX: mode, owner
// and group where allowed; Windows: attributes and security, through
// ReplaceFileW) of the file it replaces, closes and frees it, and puts it
// in that file's place in one step (then flushes the folder on POSIX). On
// failure the file is deleted and the target stays as it was.
bool CommitReplacementFile(OutputFile* file);

// Milliseconds since some start, wrapping at 2^32 (about 49.7 days): compare
// differences of two values, never the values.
std::uint32_t TickCount();
// Starts a detached thread running entry(argument); false when it cannot start.
bool StartThread(unsigned (*entry)(void*), void* argument);
void SleepMilliseconds(std::uint32_t milliseconds);

}  // namespace ql::platform
