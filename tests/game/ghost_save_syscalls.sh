#!/usr/bin/env bash
# Two record saves under strace: each opens the directory without following
# links, creates a hidden 0600 temporary file exclusively, writes, flushes and
# closes it, renames it over bhlt.rvrel within the directory and flushes the
# directory; the temporary names count up from 0 with the process id.
set -euo pipefail
probe=$1
work=$(mktemp -d "${VREL_TEST_ROOT:-/tmp}/ghost-save.XXXXXX")
trap 'rm -rf "$work"' EXIT
XDG_DATA_HOME=$work/data strace -f -qq -e trace=openat,write,fsync,close,renameat,renameat2,unlinkat \
  -o "$work/trace" "$probe"
dir=$work/data/dorsac-kestavo
[ "$(stat -c %a "$dir/bhlt.rvrel")" = 600 ]
[ "$(ls -A "$dir")" = bhlt.rvrel ]
pid=$(sed -n 's/.*"\.bhlt\.rvrel\.\([0-9]*\)\.0".*/\1/p' "$work/trace" | head -n1)
[ -n "$pid" ]
# The calls of the saves, in order, with descriptors, counts and the text made generic.
sed -n '/openat(AT_FDCWD, "[^"]*dorsac-kestavo"/,$p' "$work/trace" |
  sed -E "s/^[0-9]+ +//; s/ += /= /; s/AT_FDCWD, \"[^\"]*dorsac-kestavo\"/DIR/;
    s/\"\\.bhlt\\.rvrel\\.$pid\\.0\"/FIRST/; s/\"\\.bhlt\\.rvrel\\.$pid\\.1\"/SECOND/;
    s/write\(([0-9]+), \".*\"(\\.\\.\\.)?, [0-9]+\)/write(\\1, TEXT)/; s/\\b[0-9]+\\b/N/g" >"$work/calls"
cat >"$work/expected" <<'EXPECTED'
openat(DIR, O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_DIRECTORY)= N
openat(N, FIRST, O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, N)= N
write(N, TEXT)= N
fsync(N)= N
close(N)= N
renameat(N, FIRST, N, "bhlt.rvrel")= N
fsync(N)= N
close(N)= N
openat(DIR, O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_DIRECTORY)= N
openat(N, SECOND, O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, N)= N
write(N, TEXT)= N
fsync(N)= N
close(N)= N
renameat(N, SECOND, N, "bhlt.rvrel")= N
fsync(N)= N
close(N)= N
EXPECTED
diff "$work/expected" "$work/calls"
