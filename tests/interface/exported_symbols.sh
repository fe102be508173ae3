#!/bin/sh
# The library exports the entry points and the constructor, and nothing else.
set -eu
lib=$1
allowed='^(SetComInfo|RegistCallBackFuncIntf|FlashLocalRegister|QueryFinishFlag|PLCAddressChangeIntef|AddListReadVar|ReCreatReadVarList|AddListWriteVar|AddListOnceReadVar|ComCommunication|DataCom|GetRegisterData|SetRegisterData|_ZN5OrvexC[12]Ev)$'
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvu]$/ {print $3}' | sed 's/@.*//' | sort -u)
extra=$(printf '%s\n' "$defined" | grep -v -E "$allowed" | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$extra" ]; then
    echo "internal symbols exported:"; printf '%s\n' "$extra"; exit 1
fi
printf '%s\n' "$defined" | grep -q -x ComCommunication || { echo "entry points missing"; exit 1; }
echo "exports: $(printf '%s\n' "$defined" | grep -c -E "$allowed")"
