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

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
