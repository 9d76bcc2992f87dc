/*
 * Quillon: read a resource on an HTTP server as if it were a file.
 *
 * quillon.dll is a 32-bit Windows DLL (cdecl, ordinals 1-18 as numbered
 * below); libquillon.so is the native Linux library with the same functions. C hosts need C99 on
 * Windows (C89 with a <stdint.h> does too) and C11 elsewhere (char16_t from
 * <uchar.h>); C++ hosts need C++11.
 *
 * Conventions that hold for every function below:
 *  1. Results. Functions that take a handle return 1 for success and 0 for
 *     failure, and -2 when the handle is not an open source. QL_Open returns
 *     the handle or NULL. QL_Close and QL_CloseSocket return nothing.
 *  2. Two error channels. After a 0 the cause is the source's last error:
 *     QL_GetLastError(handle). QL_Open and QL_DownloadFile leave no handle on
 *     failure, and an unknown handle or a NULL output pointer of a getter has
 *     no source to speak for, so these report through the calling thread's
 *     value: QL_GetLastError(NULL). Read it at once: on Windows any other
 *     system call may replace it.
 *  3. Codes are 0, the negative QL_ERR_* values, or a positive Windows Sockets
 *     number (10060 timed out, 10061 refused, 10004 cut by QL_CloseSocket, ...;
 *     the same numbers on Linux). QL_ErrorText gives each a short text.
 *  4. Threads. Any thread may call any function; every transfer blocks the
 *     calling thread. Calls that move a source (QL_SetPosition, QL_ReadURL,
 *     QL_ReadURLEx) take turns on it, so two parts of a host sharing a URL
 *     never mix their reads. The getters, the setters and QL_CloseSocket never
 *     wait for a read in progress. Never QL_Close a handle another thread is
 *     using.
 *  5. Ownership. The host owns every buffer, text and parameter block it
 *     passes; the library keeps no pointer to any of them after the call,
 *     except the host functions it polls (QL_SetCallBack, cancel, progress).
 *  6. NULL. A NULL url or parameter block is refused with -4; a NULL read
 *     buffer, count or getter output with -2, and nothing is written. NULL is
 *     allowed for: extraHeaders, the callback (polling off), the download's
 *     cancel or progress function, QL_GetLastError's handle, the options of
 *     the extended functions, and QL_GetInfo's needed.
 *  7. Texts. URLs and file names are NUL-terminated 16-bit texts (QL_WCHAR):
 *     wchar_t on Windows (L"..."), char16_t elsewhere (u"..."). File names
 *     may hold any character.
 */
#ifndef QUILLON_H
#define QUILLON_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(_WIN64)
#error "quillon.dll is a 32-bit (x86) DLL: build the host for 32-bit Windows"
#endif
#include <wchar.h>
typedef wchar_t QL_WCHAR;
#define QL_CALL __cdecl
#else
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t QL_WCHAR;
#define QL_CALL
#endif

#if defined(QUILLON_BUILDING)
#if defined(_WIN32)
#define QL_API /* exported through quillon.def */
#else
#define QL_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define QL_API __declspec(dllimport)
#else
#define QL_API
#endif

#define QUILLON_VERSION_MAJOR 0
#define QUILLON_VERSION_MINOR 3
#define QUILLON_VERSION_PATCH 0
#define QUILLON_VERSION_STRING "0.3.0"

#ifdef __cplusplus
extern "C" {
#endif

/* An open source, opaque to the host. Valid from the QL_Open that returns it
 * until the QL_Close that releases its last reference. */
typedef struct QL_Source* QL_HANDLE;

/* A host function that is polled during transfers: nonzero means stop. */
typedef int32_t(QL_CALL* QL_HostFunction)(void);

/* The host's parameter block. On Win32 it is four 32-bit words; on 64-bit
 * systems the last field is a full pointer. */
typedef struct QL_OpenParams {
  int32_t reserved0;        /* not read by the library */
  int32_t sourceType;       /* 0: HTTP; no other type yields a source */
  int32_t reserved2;        /* not read by the library */
  const char* extraHeaders; /* "Name: value" lines separated by CR LF, or NULL */
} QL_OpenParams;

/* Capability bits. */
#define QL_CAP_LENGTH 1 /* the resource's length is known */
#define QL_CAP_SEEK 2   /* the server honours byte ranges */

/* Error codes: 0, the negative codes below, or a positive Windows Sockets
 * error number (for example 10060 timed out, 10061 connection refused). */
#define QL_OK 0
#define QL_ERR_STATUS_UNKNOWN (-1)   /* HTTP status not in the status table */
#define QL_ERR_INVALID_HANDLE (-2)   /* handle is not a registered source */
#define QL_ERR_NULL_BUFFER (-2)      /* read buffer or output pointer is NULL */
#define QL_ERR_URL_TOO_LONG (-3)     /* URL does not fit the library's buffers */
#define QL_ERR_NO_SOURCE (-4)        /* no source for the parameter block's type */
#define QL_ERR_CANCELLED (-5)        /* callback or cancel function asked to stop */
#define QL_ERR_FILE_OPEN (-6)        /* output file cannot be opened */
#define QL_ERR_REQUEST_TOO_LONG (-7) /* composed request exceeds 10240 bytes */
#define QL_ERR_BODY_ENDED (-8)       /* response body ended before the block did */
#define QL_ERR_LENGTH_UNKNOWN (-9)   /* block read on a source of unknown length */
#define QL_ERR_POSITION (-10)        /* position negative or beyond the length */
#define QL_ERR_CANNOT_SEEK (-11)     /* the source cannot seek to that position */
#define QL_ERR_FILE_WRITE (-12)      /* a downloaded block could not be written */
#define QL_ERR_HEAD_TOO_LONG (-13)   /* response head longer than the source takes (10240; 65536 extended) */
#define QL_ERR_REDIRECT (-14)        /* too many redirects, or one from https to http */
#define QL_ERR_CHANGED (-15)         /* the resource changed since the source was opened */
#define QL_ERR_TLS (-16)             /* TLS handshake or certificate verification failed */
#define QL_ERR_PROXY (-17)           /* the proxy refused the request or the tunnel (407, or CONNECT not 2xx) */
#define QL_ERR_BAD_URL (-18)         /* (extended functions) the URL cannot be opened as written */
#define QL_ERR_HOST_NOT_FOUND 11001  /* the host name does not resolve (Windows Sockets' number) */
#define QL_ERR_TRY_AGAIN 11002       /* the name look-up failed for now: the resolver did not answer */
#define QL_ERR_NO_RECOVERY 11003     /* the name look-up failed for good: a resolver error */
#define QL_ERR_HTTP_400 (-101)
#define QL_ERR_HTTP_401 (-102)
#define QL_ERR_HTTP_402 (-103)
#define QL_ERR_HTTP_404 (-104)
#define QL_ERR_HTTP_406 (-105)
#define QL_ERR_HTTP_412 (-106)
#define QL_ERR_HTTP_416 (-107)
#define QL_ERR_HTTP_500 (-108)
#define QL_ERR_HTTP_501 (-109)
#define QL_ERR_HTTP_602 (-110)
#define QL_ERR_HTTP_701 (-111)

/* 1. Opens url (http://, a dotted IPv4 address, an optional port 1-65535, a
 *    path) with HEAD, then a GET of byte 0 that shows whether ranges work.
 *    A URL already open (ASCII case aside) gives the same handle again, with
 *    one more reference, and params is not read. NULL on failure; the thread
 *    value is then a socket number, an HTTP code, -3, -4, -7 or -13, 0 when
 *    the server gave neither a length nor ranges, and unchanged when the
 *    parser refused the URL. */
QL_API QL_HANDLE QL_CALL QL_Open(const QL_WCHAR* url, const QL_OpenParams* params);
/* 2. Releases one reference; the last closes the connection and frees the
 *    source. An unknown handle is ignored. */
QL_API void QL_CALL QL_Close(QL_HANDLE source);
/* 3. The receive timeout of later requests in ms, bounding each single
 *    receive; 0 or negative means 2500. 1. */
QL_API int32_t QL_CALL QL_SetTimeout(QL_HANDLE source, int32_t milliseconds);
/* 4. The value last set (0 until set). 1, or -2 for a NULL milliseconds. */
QL_API int32_t QL_CALL QL_GetTimeout(QL_HANDLE source, int32_t* milliseconds);
/* 5. The function polled before every receive of a read (head and body);
 *    nonzero stops the read with -5. NULL turns polling off. Never called
 *    while opening. 1. */
QL_API int32_t QL_CALL QL_SetCallBack(QL_HANDLE source, QL_HostFunction callback);
/* 6. QL_CAP_LENGTH | QL_CAP_SEEK as learnt by the open. 1, or -2 for NULL. */
QL_API int32_t QL_CALL QL_GetCapability(QL_HANDLE source, int32_t* capability);
/* 7. The length, 0 when unknown. 1, or -2 for NULL. */
QL_API int32_t QL_CALL QL_GetContentLength(QL_HANDLE source, int64_t* length);
/* 8. The offset of the next byte the open connection delivers: -1 after
 *    opening and after a transport error; QL_SetPosition changes it only
 *    with the next read. 1, or -2 for NULL. */
QL_API int32_t QL_CALL QL_GetCurrentPosition(QL_HANDLE source, int64_t* position);
/* 9. Where the next read starts. Sends nothing. 1, or 0 with -10 (negative or
 *    beyond the length; the length itself is allowed) or -11 (no ranges, and
 *    the position is neither where the connection stands, nor where the next
 *    read starts, nor 0 after a transport error). */
QL_API int32_t QL_CALL QL_SetPosition(QL_HANDLE source, int64_t newPosition);
/* 10. Reads length bytes at the position into buffer. toEnd = 0 asks for
 *     exactly the block; toEnd != 0 for everything to the end, so the next
 *     reads in order go on with no new request. 1 with *count = the smaller
 *     of length and what is left (0 at the end, and for length 0), or 0 with
 *     -2, -5, -8, -9, -11, -13, an HTTP code or a socket number; *count then
 *     holds the bytes received before the failure, if any. A block cut short
 *     on a connection already open is asked for once more. */
QL_API int32_t QL_CALL QL_ReadURL(QL_HANDLE source, void* buffer, uint32_t length, uint32_t* count, int32_t toEnd);
/* 11. QL_SetPosition, then QL_ReadURL, as one step. */
QL_API int32_t QL_CALL QL_ReadURLEx(QL_HANDLE source, int64_t newPosition, void* buffer, uint32_t length,
                                    uint32_t* count, int32_t toEnd);
/* 12. Opens url on a private source and streams it into fileName (created or
 *     emptied) in blocks of 64 KiB, polling cancel before each block and
 *     again whenever one has run a receive timeout. 1, 0 or -4. On failure
 *     the file is deleted if it is still the regular file the call made, and
 *     the thread value is -6, -12, -5, or the opening or reading code. */
QL_API int32_t QL_CALL QL_DownloadFile(const QL_OpenParams* params, const QL_WCHAR* url, const QL_WCHAR* fileName,
                                       QL_HostFunction cancel);
/* 13. NULL: the calling thread's value. An open source: its last code (0
 *     after a success, except that a block asked for again keeps the code of
 *     the attempt that was cut). Otherwise -2. */
QL_API int32_t QL_CALL QL_GetLastError(QL_HANDLE source);
/* 14. Ends the connection (or connect) of a transfer in progress at once, so
 *     a call blocked on it in another thread fails with 10004; the handle
 *     stays valid. Ignored for unknown handles; cannot reach a download. */
QL_API void QL_CALL QL_CloseSocket(QL_HANDLE source);

/* ---- Beyond the fourteen: ordinals 15 to 18 ------------------------------ */

/* Options of QL_OpenEx and QL_DownloadFileEx. Set size to sizeof(QL_OpenOptions);
 * a host built against an older header passes its smaller size and the fields
 * it lacks take their defaults. Zero in any field means its default. Fields
 * are only ever added at the end. */
typedef struct QL_OpenOptions {
  uint32_t size;           /* sizeof(QL_OpenOptions) as the host was compiled; 0 or too small for flags: -4 */
  uint32_t flags;          /* QL_OPEN_* bits; each turns one default off. 0: every default on */
  int32_t connectTimeout;  /* ms for one connection attempt; 0: 10000 */
  int32_t receiveTimeout;  /* ms for one receive; 0: 2500 (QL_SetTimeout changes it later) */
  int32_t maxRedirects;    /* 0: 5 */
  int32_t retries;         /* transient failures retried within one open, read or download; 0: 2 */
  uint32_t readAheadLimit; /* bytes one request may ask for beyond a block; 0: windows up to 4 MiB,
                            * then the rest of the resource for a reader plainly going through it */
  const char* caFile;      /* PEM file of certificates trusted besides the system's, or NULL; the
                            * path is read as narrow paths are on the system (ANSI on Windows) */
  const char* proxy;       /* 0.3: NULL: from the environment (on Windows also the user's proxy settings);
                            * "": no proxy; else "http://[user:password@]host[:port]" (port 1080 when none) */
} QL_OpenOptions;

#define QL_OPEN_NO_REDIRECTS 0x01   /* a 3xx fails with -1, as in QL_Open */
#define QL_OPEN_NO_KEEP_ALIVE 0x02  /* every request HTTP/1.0 on a new connection */
#define QL_OPEN_NO_READ_AHEAD 0x04  /* toEnd = 0 asks for exactly the block */
#define QL_OPEN_NO_RETRIES 0x08     /* transient failures fail at once */
#define QL_OPEN_NO_VALIDATION 0x10  /* no If-Range: a changed resource goes unnoticed */
#define QL_OPEN_HEAD_FIRST 0x20     /* open with HEAD and the byte-0 probe, as QL_Open */
#define QL_OPEN_WRITE_IN_PLACE 0x40 /* downloads write the target itself, not a temporary file */
#define QL_OPEN_NO_SHARED_CONNECTIONS 0x80 /* neither take connections other sources left nor leave this one's */
#define QL_DOWNLOAD_RESUME 0x100    /* (turns on) a download continues the partial an interrupted one left */

/* What QL_GetInfo reports. */
#define QL_INFO_URL 1           /* QL_WCHAR text: the URL read now, after redirects */
#define QL_INFO_STATUS 2        /* int32_t: the last HTTP status received */
#define QL_INFO_ETAG 3          /* narrow text: the validator in use, or empty */
#define QL_INFO_LAST_MODIFIED 4 /* narrow text, as received, or empty */
#define QL_INFO_CONTENT_TYPE 5  /* narrow text, as received, or empty */
#define QL_INFO_REQUESTS 6      /* int64_t: requests sent so far */
#define QL_INFO_CONNECTIONS 7   /* int64_t: connections made so far */
#define QL_INFO_BYTES 8         /* int64_t: body bytes received so far, read-ahead included */
#define QL_INFO_PROXY 9         /* narrow text: the proxy in use as http://host:port (never its credentials), or empty */
#define QL_INFO_REUSED 10       /* int64_t: connections this source took from those other sources left */
#define QL_INFO_TLS 11          /* narrow text: protocol and cipher of the TLS connection in use, or empty */
#define QL_INFO_ENGINE 12       /* int32_t: 1 the classic engine of QL_Open, 2 the extended engine */
#define QL_INFO_SETTINGS 13     /* narrow text (NULL handle): the engine switch's settings as read, and from where,
                                 * or the line that could not be read */
#define QL_INFO_DETAIL 14       /* narrow text: the last failure in words (status line, redirect, TLS), or
                                 * empty; with a NULL handle the calling thread's. Never credentials */

/* Progress of QL_DownloadFileEx: called before every receive and once at the
 * end with done == total; total is -1 while the length is unknown. Nonzero
 * stops the download with -5. */
typedef int32_t(QL_CALL* QL_ProgressFunction)(int64_t done, int64_t total, void* context);

/* 15. Opens url (http:// or https://) as QL_Open does, with the extended
 *     defaults (see the options above): host names and [IPv6], redirects,
 *     one GET for the open whose first 64 KiB serve the first reads; then
 *     one kept HTTP/1.1 connection for every request of the source,
 *     read-ahead for block reads in order, retries of transient failures
 *     from the first byte not delivered, and If-Range so that a changed
 *     resource fails a read with -15 instead of mixing two versions. TLS
 *     verifies the server against the system's roots and caFile. Every call
 *     makes a new handle, never shared; all handle functions work on it.
 *     NULL on failure, with the thread value as QL_Open's, or -4 for a bad
 *     options size, -14, -15, -16, -17 (the proxy refused), -18 (a URL that
 *     cannot be opened as written), 11001, 11002, 11003. options may be NULL
 *     (every default). */
QL_API QL_HANDLE QL_CALL QL_OpenEx(const QL_WCHAR* url, const QL_OpenParams* params, const QL_OpenOptions* options);
/* 16. Copies the fact what (QL_INFO_*) into buffer (size bytes; texts end in
 *     NUL) and the size it needs into *needed (if not NULL). 1, or 0 with the
 *     thread value -4 (unknown what) or -2 (buffer NULL or too small; nothing
 *     written); the source's last error stays as it was. Works on every
 *     source; a NULL source answers QL_INFO_DETAIL for the calling thread
 *     and QL_INFO_SETTINGS for the library. */
QL_API int32_t QL_CALL QL_GetInfo(QL_HANDLE source, int32_t what, void* buffer, uint32_t size, uint32_t* needed);
/* 17. Downloads like QL_DownloadFile with the options of QL_OpenEx, calling
 *     progress (if not NULL) before every receive, at least every 100 ms
 *     while the download waits (a name look-up, a connect, a TLS handshake,
 *     a receive), and once at the end; a nonzero answer ends it within
 *     100 ms with -5. 1, 0 or -4; codes as QL_DownloadFile's, plus -14,
 *     -15, -16, -17, -18, 11001, 11002 (a look-up not answered within
 *     connectTimeout), 11003.
 *     The file:
 *     - Unless QL_OPEN_WRITE_IN_PLACE, the bytes go to a new file with a
 *       short name of its own (".ql....tmp") in the target's folder, which
 *       is flushed to the disk (fsync, FlushFileBuffers) and then replaces
 *       the target in one step (rename; ReplaceFileW, or MoveFileExW for a
 *       new target), so a failure or a power loss never leaves a half or
 *       empty file under the target's name. The new file takes the replaced
 *       one's permission bits, and its owner and group where the process may
 *       set them (Windows: its attributes and security). A target that is a
 *       symbolic link: the file it leads to is replaced (the temporary file
 *       goes beside that file) and the link stays. Hard links are split:
 *       the name given then leads to the new file, the other names keep the
 *       old one; that is the price of never exposing a half-written file.
 *     - A read-only target (no write permission; FILE_ATTRIBUTE_READONLY)
 *       is refused with -6 before anything is sent.
 *     - With QL_OPEN_WRITE_IN_PLACE (and for a target that is no regular
 *       file: a device or FIFO) the target itself is written: an existing
 *       file is emptied only when the first body byte of an answer that
 *       opened has arrived, so a refused or failed open leaves it as it
 *       was; a download that fails after that leaves it with what had been
 *       written. A failed download deletes only a file it created.
 *     - With QL_DOWNLOAD_RESUME the new file is "<target>.part", with
 *       "<target>.part.meta" beside it telling the version (strong ETag,
 *       else Last-Modified) and length, written before the first byte. A
 *       failed or stopped download (its process killed included) keeps both;
 *       the next one asks for the rest (Range from the partial's length,
 *       If-Range) in its one opening request, continues on a 206 of the same
 *       version and total, and starts over from byte 0 on any other answer;
 *       progress starts at the partial's length. A resource without a
 *       validator or a length is never continued, and its partial is not
 *       kept. A name too long to take ".part" is downloaded as without the
 *       flag (not resumable). A completed download leaves no partial. */
QL_API int32_t QL_CALL QL_DownloadFileEx(const QL_OpenParams* params, const QL_WCHAR* url, const QL_WCHAR* fileName,
                                         const QL_OpenOptions* options, QL_ProgressFunction progress, void* context);
/* 18. The version of the library loaded, e.g. "0.3.0" (compare with
 *     QUILLON_VERSION_STRING, the header's). */
QL_API const char* QL_CALL QL_GetVersion(void);

/* Ordinals of the exports, and their types, for hosts that bind with
 * LoadLibrary and GetProcAddress (or dlopen and dlsym). */
#define QL_ORDINAL_OPEN 1
#define QL_ORDINAL_CLOSE 2
#define QL_ORDINAL_SET_TIMEOUT 3
#define QL_ORDINAL_GET_TIMEOUT 4
#define QL_ORDINAL_SET_CALLBACK 5
#define QL_ORDINAL_GET_CAPABILITY 6
#define QL_ORDINAL_GET_CONTENT_LENGTH 7
#define QL_ORDINAL_GET_CURRENT_POSITION 8
#define QL_ORDINAL_SET_POSITION 9
#define QL_ORDINAL_READ_URL 10
#define QL_ORDINAL_READ_URL_EX 11
#define QL_ORDINAL_DOWNLOAD_FILE 12
#define QL_ORDINAL_GET_LAST_ERROR 13
#define QL_ORDINAL_CLOSE_SOCKET 14
#define QL_ORDINAL_OPEN_EX 15
#define QL_ORDINAL_GET_INFO 16
#define QL_ORDINAL_DOWNLOAD_FILE_EX 17
#define QL_ORDINAL_GET_VERSION 18

typedef QL_HANDLE(QL_CALL* QL_OpenFunction)(const QL_WCHAR*, const QL_OpenParams*);
typedef void(QL_CALL* QL_CloseFunction)(QL_HANDLE);
typedef int32_t(QL_CALL* QL_SetTimeoutFunction)(QL_HANDLE, int32_t);
typedef int32_t(QL_CALL* QL_GetTimeoutFunction)(QL_HANDLE, int32_t*);
typedef int32_t(QL_CALL* QL_SetCallBackFunction)(QL_HANDLE, QL_HostFunction);
typedef int32_t(QL_CALL* QL_GetCapabilityFunction)(QL_HANDLE, int32_t*);
typedef int32_t(QL_CALL* QL_GetContentLengthFunction)(QL_HANDLE, int64_t*);
typedef int32_t(QL_CALL* QL_GetCurrentPositionFunction)(QL_HANDLE, int64_t*);
typedef int32_t(QL_CALL* QL_SetPositionFunction)(QL_HANDLE, int64_t);
typedef int32_t(QL_CALL* QL_ReadURLFunction)(QL_HANDLE, void*, uint32_t, uint32_t*, int32_t);
typedef int32_t(QL_CALL* QL_ReadURLExFunction)(QL_HANDLE, int64_t, void*, uint32_t, uint32_t*, int32_t);
typedef int32_t(QL_CALL* QL_DownloadFileFunction)(const QL_OpenParams*, const QL_WCHAR*, const QL_WCHAR*,
                                                  QL_HostFunction);
typedef int32_t(QL_CALL* QL_GetLastErrorFunction)(QL_HANDLE);
typedef void(QL_CALL* QL_CloseSocketFunction)(QL_HANDLE);
typedef QL_HANDLE(QL_CALL* QL_OpenExFunction)(const QL_WCHAR*, const QL_OpenParams*, const QL_OpenOptions*);
typedef int32_t(QL_CALL* QL_GetInfoFunction)(QL_HANDLE, int32_t, void*, uint32_t, uint32_t*);
typedef int32_t(QL_CALL* QL_DownloadFileExFunction)(const QL_OpenParams*, const QL_WCHAR*, const QL_WCHAR*,
                                                    const QL_OpenOptions*, QL_ProgressFunction, void*);
typedef const char*(QL_CALL* QL_GetVersionFunction)(void);

/* The meaning of an error code, as a short English text, for messages and
 * logs. Covers every code above, the Windows Sockets numbers a transfer can
 * end with, and gives a generic text for anything else. Defined here, not
 * exported. */
#if defined(_MSC_VER) && !defined(__cplusplus)
#define QL_INLINE static __inline
#elif !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#define QL_INLINE static
#else
#define QL_INLINE static inline
#endif
QL_INLINE const char* QL_ErrorText(int32_t code) {
  switch (code) {
    case QL_OK: return "no error";
    case QL_ERR_STATUS_UNKNOWN: return "the server answered with an HTTP status the library does not accept";
    case QL_ERR_INVALID_HANDLE: return "not an open handle, or a NULL buffer or output pointer";
    case QL_ERR_URL_TOO_LONG: return "the URL is too long";
    case QL_ERR_NO_SOURCE: return "no source for the parameter block's source type, or no URL or parameter block";
    case QL_ERR_CANCELLED: return "stopped by the host's callback or cancel function";
    case QL_ERR_FILE_OPEN: return "the output file cannot be opened for writing";
    case QL_ERR_REQUEST_TOO_LONG: return "the request, with its extra headers, exceeds 10240 bytes";
    case QL_ERR_BODY_ENDED: return "the response body ended before the block did";
    case QL_ERR_LENGTH_UNKNOWN: return "the server gives no length, so blocks cannot be read";
    case QL_ERR_POSITION: return "position negative or beyond the length";
    case QL_ERR_CANNOT_SEEK:
      return "the source cannot go there: the server does not honour that range, or a failed transfer lost the "
             "position (set it again)";
    case QL_ERR_FILE_WRITE: return "the downloaded data could not be written to the file";
    case QL_ERR_HEAD_TOO_LONG: return "the response head exceeds the size the source takes";
    case QL_ERR_REDIRECT: return "too many redirects, or a redirect from https to http";
    case QL_ERR_CHANGED: return "the resource changed since the source was opened";
    case QL_ERR_TLS: return "the TLS handshake or the server's certificate verification failed";
    case QL_ERR_PROXY: return "the proxy refused the request or the tunnel (407, or an answer to CONNECT other than 2xx)";
    case QL_ERR_BAD_URL: return "the URL cannot be opened as written (scheme, host or port)";
    case QL_ERR_HTTP_400: return "HTTP 400 Bad Request";
    case QL_ERR_HTTP_401: return "HTTP 401 Unauthorized";
    case QL_ERR_HTTP_402: return "HTTP 402 Payment Required";
    case QL_ERR_HTTP_404: return "HTTP 404 Not Found";
    case QL_ERR_HTTP_406: return "HTTP 406 Not Acceptable";
    case QL_ERR_HTTP_412: return "HTTP 412 Precondition Failed";
    case QL_ERR_HTTP_416: return "HTTP 416 Range Not Satisfiable";
    case QL_ERR_HTTP_500: return "HTTP 500 Internal Server Error";
    case QL_ERR_HTTP_501: return "HTTP 501 Not Implemented";
    case QL_ERR_HTTP_602: return "HTTP status 602";
    case QL_ERR_HTTP_701: return "HTTP status 701";
    case 10004: return "interrupted, or cut by QL_CloseSocket (WSAEINTR)";
    case 10009: return "bad file handle (WSAEBADF)";
    case 10013: return "permission denied (WSAEACCES)";
    case 10014: return "bad address (WSAEFAULT)";
    case 10022: return "invalid argument (WSAEINVAL)";
    case 10024: return "too many open sockets (WSAEMFILE)";
    case 10035: return "operation would block (WSAEWOULDBLOCK)";
    case 10036: return "operation now in progress (WSAEINPROGRESS)";
    case 10037: return "operation already in progress (WSAEALREADY)";
    case 10038: return "not a socket, or the socket was closed (WSAENOTSOCK)";
    case 10040: return "message too long (WSAEMSGSIZE)";
    case 10042: return "bad socket option (WSAENOPROTOOPT)";
    case 10043: return "protocol not supported (WSAEPROTONOSUPPORT)";
    case 10045: return "operation not supported (WSAEOPNOTSUPP)";
    case 10047: return "address family not supported (WSAEAFNOSUPPORT)";
    case 10048: return "address already in use (WSAEADDRINUSE)";
    case 10049: return "address not available (WSAEADDRNOTAVAIL)";
    case 10050: return "network is down (WSAENETDOWN)";
    case 10051: return "network unreachable (WSAENETUNREACH)";
    case 10052: return "network dropped the connection (WSAENETRESET)";
    case 10053: return "connection aborted (WSAECONNABORTED)";
    case 10054: return "connection reset by the server (WSAECONNRESET)";
    case 10055: return "no buffer space (WSAENOBUFS)";
    case 10056: return "socket already connected (WSAEISCONN)";
    case 10057: return "socket not connected (WSAENOTCONN)";
    case 10058: return "socket shut down (WSAESHUTDOWN)";
    case 10060: return "timed out (WSAETIMEDOUT)";
    case 10061: return "connection refused (WSAECONNREFUSED)";
    case 10064: return "host is down (WSAEHOSTDOWN)";
    case 10065: return "host unreachable (WSAEHOSTUNREACH)";
    case 10091: return "network subsystem not ready (WSASYSNOTREADY)";
    case 10092: return "Windows Sockets version not supported (WSAVERNOTSUPPORTED)";
    case 10093: return "Windows Sockets not started (WSANOTINITIALISED)";
    case 10101: return "the server closed the connection (WSAEDISCON)";
    case QL_ERR_HOST_NOT_FOUND: return "the host name does not resolve (WSAHOST_NOT_FOUND)";
    case QL_ERR_TRY_AGAIN: return "the name look-up got no answer from the resolver for now (WSATRY_AGAIN)";
    case QL_ERR_NO_RECOVERY: return "the name look-up failed with a resolver error (WSANO_RECOVERY)";
    default: break;
  }
  return code > 0 ? "Windows Sockets error" : "unknown error";
}

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
