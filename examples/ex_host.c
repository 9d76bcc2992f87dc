/* A Quillon host written against the extended functions only: open a URL
 * (names, redirects, one request), read a block at an offset, show what the
 * source learnt, then download with progress into a file that is replaced
 * only when the download completes.
 *
 *     ex_host URL OFFSET FILE      e.g. ex_host http://localhost:8080/a.bin 1000 a.bin
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "quillon.h"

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

/* Told before every receive; a host would move a progress bar here, and
 * answer nonzero to stop. */
static int32_t QL_CALL Progress(int64_t done, int64_t total, void* context) {
  int64_t* calls = (int64_t*)context;
  ++*calls;
  if (done == total) printf("downloaded %" PRId64 " bytes\n", done);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: ex_host URL OFFSET FILE\n");
    return 2;
  }
  printf("library %s, header %s\n", QL_GetVersion(), QUILLON_VERSION_STRING);
  int64_t offset = strtoll(argv[2], NULL, 10);
  QL_WCHAR* url = Widen(argv[1]);
  QL_WCHAR* file = Widen(argv[3]);
  if (url == NULL || file == NULL) return 1;

  QL_OpenParams params = {0, 0, 0, NULL};
  QL_OpenOptions options = {0};
  options.size = sizeof options;
  options.connectTimeout = 5000;
  QL_HANDLE source = QL_OpenEx(url, &params, &options);
  if (source == NULL) return Report("open", QL_GetLastError(NULL));

  int32_t capability = 0;
  int64_t length = 0;
  QL_GetCapability(source, &capability);
  QL_GetContentLength(source, &length);
  printf("length %" PRId64 ", capability %" PRId32 "\n", length, capability);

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

  int64_t requests = 0;
  int32_t status = 0;
  char type[256];
  QL_GetInfo(source, QL_INFO_REQUESTS, &requests, sizeof requests, NULL);
  QL_GetInfo(source, QL_INFO_STATUS, &status, sizeof status, NULL);
  if (QL_GetInfo(source, QL_INFO_CONTENT_TYPE, type, sizeof type, NULL) != 1) type[0] = '\0';
  printf("requests %" PRId64 ", last status %" PRId32 ", type \"%s\"\n", requests, status, type);
  QL_Close(source);

  int64_t calls = 0;
  if (QL_DownloadFileEx(&params, url, file, &options, Progress, &calls) != 1)
    return Report("download", QL_GetLastError(NULL));
  printf("saved %s after %" PRId64 " progress reports\n", argv[3], calls);
  free(url);
  free(file);
  return 0;
}
