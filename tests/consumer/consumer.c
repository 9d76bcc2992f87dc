/* An outside host built against the installed tree: the header compiles as
 * C, the library links and loads, and its answers come back. */
#include <stdio.h>
#include <string.h>

#include "quillon.h"

int main(void) {
  /* A host name is refused before any connection is tried. */
  static const QL_WCHAR url[] = {'h', 't', 't', 'p', ':', '/', '/', 'l', 'o',
                                 'c', 'a', 'l', 'h', 'o', 's', 't', '/', 0};
  QL_OpenParams params = {0, 0, 0, NULL};
  if (QL_Open(url, &params) != NULL) {
    fprintf(stderr, "a host-name URL was opened\n");
    return 1;
  }
  /* A handle the library never gave out is refused, through both channels. */
  static int notASource;
  if (QL_SetTimeout((QL_HANDLE)&notASource, 100) != QL_ERR_INVALID_HANDLE ||
      QL_GetLastError(NULL) != QL_ERR_INVALID_HANDLE) {
    fprintf(stderr, "an unknown handle was not refused with -2\n");
    return 1;
  }
  if (strstr(QL_ErrorText(QL_GetLastError(NULL)), "handle") == NULL) {
    fprintf(stderr, "no text for -2\n");
    return 1;
  }
  printf("Quillon %s: -2 is \"%s\"\n", QUILLON_VERSION_STRING, QL_ErrorText(QL_ERR_INVALID_HANDLE));
  return 0;
}
