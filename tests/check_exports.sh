#!/usr/bin/env bash
# The library exports exactly its eighteen functions, the DLL with ordinals
# 1 to 18, and the DLL imports nothing but system DLLs.
set -euo pipefail
library=$1
expected="QL_Open QL_Close QL_SetTimeout QL_GetTimeout QL_SetCallBack QL_GetCapability
QL_GetContentLength QL_GetCurrentPosition QL_SetPosition QL_ReadURL QL_ReadURLEx
QL_DownloadFile QL_GetLastError QL_CloseSocket QL_OpenEx QL_GetInfo QL_DownloadFileEx QL_GetVersion"

case "$library" in
  *.dll)
    dump=$(i686-w64-mingw32-objdump -p "$library")
    ordinal=1
    for name in $expected; do
      # The ordinal/name table lists "[index] name", with index = ordinal - 1.
      grep -Eq "^\s+\[ *$((ordinal - 1))\] $name\$" <<<"$dump" || { echo "missing $name @$ordinal"; exit 1; }
      ordinal=$((ordinal + 1))
    done
    count=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -cE '^\s+\[ *[0-9]+\] ')
    [ "$count" -eq 18 ] || { echo "expected 18 exports, found $count"; exit 1; }
    # Only DLLs every Windows has: the C runtime is msvcrt, TLS is Schannel
    # (secur32) with crypt32's certificate checks. The C++ runtime, libgcc and
    # winpthreads are linked in; their DLLs here would have to ship beside ours.
    imports=$(echo "$dump" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
    for dll in $imports; do
      case "$dll" in
        kernel32.dll|ws2_32.dll|msvcrt.dll|secur32.dll|crypt32.dll|ucrtbase.dll|api-ms-win-*) ;;
        libstdc++*|libgcc*|libwinpthread*) echo "imports the mingw runtime instead of linking it in: $dll"; exit 1 ;;
        *) echo "imports a non-system DLL: $dll"; exit 1 ;;
      esac
    done
    ;;
  *)
    found=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
    want=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
    [ "$found" = "$want" ] || { echo "exports differ: $found"; exit 1; }
    ;;
esac
echo "exports ok: $library"
