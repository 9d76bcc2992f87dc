/* A minimal Quillon host in C: open a URL, read a block at an offset, then
 * download the whole resource into a file.
 *
 *     c_host URL OFFSET FILE      e.g. c_host http://127.0.0.1:8080/a.bin 1000 a.bin
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "quillon.h"

/* URLs are ASCII, so widening byte by byte is exact for them. A host that
 * takes non-ASCII file names converts from its own encoding to UTF-16. */
static QL_WCHAR* Widen(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  QL_WCHAR* wide = malloc((n + 1) * sizeof *wide);
  if (wide == NULL) return NULL;
  for (size_t i = 0; i <= n; ++i) wide[i] = (QL_WCHAR)(unsigned char)text[i];
  return wide;
}

static int Report(const char* what, int32_t code) {
  fprintf(stderr, "%s: error %" PRId32 ": %s\n", what, code, QL_ErrorText(code));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: c_host URL OFFSET FILE\n");
    return 2;
  }
  int64_t offset = strtoll(argv[2], NULL, 10);
  QL_WCHAR* url = Widen(argv[1]);
  QL_WCHAR* file = Widen(argv[3]);
  if (url == NULL || file == NULL) return 1;

  /* Source type 0 is HTTP; no extra request headers. */
  QL_OpenParams params = {0, 0, 0, NULL};
  QL_HANDLE source = QL_Open(url, &params);
  if (source == NULL) return Report("open", QL_GetLastError(NULL)); /* a failed open has no handle */

  int32_t capability = 0;
  int64_t length = 0;
  QL_GetCapability(source, &capability);
  QL_GetContentLength(source, &length);
  printf("length %" PRId64 ", capability %" PRId32 "\n", length, capability);

  /* Exactly this block: one ranged request (toEnd = 0). */
  unsigned char block[16];
  uint32_t count = 0;
  if (QL_ReadURLEx(source, offset, block, sizeof block, &count, 0) != 1) {
    int32_t code = QL_GetLastError(source);
    QL_Close(source);
    return Report("read", code);
  }
  printf("%" PRIu32 " bytes at %" PRId64 ":", count, offset);
  for (uint32_t i = 0; i < count; ++i) printf(" %02x", block[i]);
  printf("\n");
  QL_Close(source);

  /* The download opens the URL on a source of its own; no cancel function. */
  if (QL_DownloadFile(&params, url, file, NULL) != 1) return Report("download", QL_GetLastError(NULL));
  printf("saved %s\n", argv[3]);
  free(url);
  free(file);
  return 0;
}
