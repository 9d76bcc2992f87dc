/*
 * Quillon: read a resource on an HTTP/1.0 server as if it were a file.
 *
 * The library is a 32-bit Windows DLL (quillon.dll, cdecl, ordinals 1-14) and a
 * native Linux shared library (libquillon.so) with the same fourteen functions.
 * Wide texts are 16-bit: wchar_t on Windows, char16_t elsewhere (QL_WCHAR).
 */
#ifndef QUILLON_H
#define QUILLON_H

#include <stdint.h>

#if defined(_WIN32)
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
#define QUILLON_VERSION_MINOR 1
#define QUILLON_VERSION_PATCH 0
#define QUILLON_VERSION_STRING "0.1.0"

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
#define QL_ERR_STATUS_UNKNOWN (-1)    /* HTTP status not in the status table */
#define QL_ERR_INVALID_HANDLE (-2)    /* handle is not a registered source */
#define QL_ERR_NULL_BUFFER (-2)       /* read buffer is NULL */
#define QL_ERR_URL_TOO_LONG (-3)      /* URL does not fit the library's buffers */
#define QL_ERR_NO_SOURCE (-4)         /* no source for the parameter block's type */
#define QL_ERR_CANCELLED (-5)         /* callback or cancel function asked to stop */
#define QL_ERR_FILE_OPEN (-6)         /* output file cannot be opened */
#define QL_ERR_REQUEST_TOO_LONG (-7)  /* composed request exceeds 10240 bytes */
#define QL_ERR_BODY_ENDED (-8)        /* response body ended before the block did */
#define QL_ERR_LENGTH_UNKNOWN (-9)    /* block read on a source of unknown length */
#define QL_ERR_POSITION (-10)         /* position negative or beyond the length */
#define QL_ERR_CANNOT_SEEK (-11)      /* the source cannot seek to that position */
#define QL_ERR_FILE_WRITE (-12)       /* a downloaded block could not be written */
#define QL_ERR_HEAD_TOO_LONG (-13)    /* response head longer than 10240 bytes */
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

/* 1 */ QL_API QL_HANDLE QL_CALL QL_Open(const QL_WCHAR* url, const QL_OpenParams* params);
/* 2 */ QL_API void QL_CALL QL_Close(QL_HANDLE source);
/* 3 */ QL_API int32_t QL_CALL QL_SetTimeout(QL_HANDLE source, int32_t milliseconds);
/* 4 */ QL_API int32_t QL_CALL QL_GetTimeout(QL_HANDLE source, int32_t* milliseconds);
/* 5 */ QL_API int32_t QL_CALL QL_SetCallBack(QL_HANDLE source, QL_HostFunction callback);
/* 6 */ QL_API int32_t QL_CALL QL_GetCapability(QL_HANDLE source, int32_t* capability);
/* 7 */ QL_API int32_t QL_CALL QL_GetContentLength(QL_HANDLE source, int64_t* length);
/* 8 */ QL_API int32_t QL_CALL QL_GetCurrentPosition(QL_HANDLE source, int64_t* position);
/* 9 */ QL_API int32_t QL_CALL QL_SetPosition(QL_HANDLE source, int64_t newPosition);
/* 10 */ QL_API int32_t QL_CALL QL_ReadURL(QL_HANDLE source, void* buffer, uint32_t length,
                                           uint32_t* count, int32_t toEnd);
/* 11 */ QL_API int32_t QL_CALL QL_ReadURLEx(QL_HANDLE source, int64_t newPosition, void* buffer,
                                             uint32_t length, uint32_t* count, int32_t toEnd);
/* 12 */ QL_API int32_t QL_CALL QL_DownloadFile(const QL_OpenParams* params, const QL_WCHAR* url,
                                                const QL_WCHAR* fileName, QL_HostFunction cancel);
/* 13 */ QL_API int32_t QL_CALL QL_GetLastError(QL_HANDLE source);
/* 14 */ QL_API void QL_CALL QL_CloseSocket(QL_HANDLE source);

/* The meaning of an error code, as a short English text, for messages and
 * logs. Covers every code above, the Windows Sockets numbers a transfer can
 * end with, and gives a generic text for anything else. Defined here, not
 * exported, so the DLL keeps exactly its fourteen functions. */
#if defined(_MSC_VER) && !defined(__cplusplus)
#define QL_INLINE static __inline
#else
#define QL_INLINE static inline
#endif
QL_INLINE const char* QL_ErrorText(int32_t code) {
  switch (code) {
    case QL_OK: return "no error";
    case QL_ERR_STATUS_UNKNOWN: return "the server answered with an HTTP status the library does not accept";
    case QL_ERR_INVALID_HANDLE: return "not an open handle, or a NULL read buffer";
    case QL_ERR_URL_TOO_LONG: return "the URL is too long";
    case QL_ERR_NO_SOURCE: return "no source for the parameter block's source type, or no URL or parameter block";
    case QL_ERR_CANCELLED: return "stopped by the host's callback or cancel function";
    case QL_ERR_FILE_OPEN: return "the output file cannot be opened for writing";
    case QL_ERR_REQUEST_TOO_LONG: return "the request, with its extra headers, exceeds 10240 bytes";
    case QL_ERR_BODY_ENDED: return "the response body ended before the block did";
    case QL_ERR_LENGTH_UNKNOWN: return "the server gives no length, so blocks cannot be read";
    case QL_ERR_POSITION: return "position negative or beyond the length";
    case QL_ERR_CANNOT_SEEK: return "the server does not honour byte ranges, so the source cannot go there";
    case QL_ERR_FILE_WRITE: return "the downloaded data could not be written to the file";
    case QL_ERR_HEAD_TOO_LONG: return "the response head exceeds 10240 bytes";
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
    case 10004: return "interrupted (WSAEINTR)";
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
    default: break;
  }
  return code > 0 ? "Windows Sockets error" : "unknown error";
}

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
