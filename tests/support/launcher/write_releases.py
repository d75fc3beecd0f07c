"""Signed releases for the launcher's updater-client tests, made with the
updater tests' own writer (real openssl keys and signatures).

    write_releases.py OUTPUT RUNTIME LAUNCHER UPDATER

writes OUTPUT/keys/release-public.pem and the release directories
OUTPUT/release-1.0.0, OUTPUT/release-2.0.0 and OUTPUT/tampered-3.0.0 (its
package differs from the one its signed manifest names). The three native
programs of each version tree are copies of the given files.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "updater"))
import release_writer as rw  # noqa: E402


def main():
    output, runtime, launcher, updater = sys.argv[1:5]
    keys = rw.Keys(os.path.join(output, "keys"))
    programs = {}
    for path, source in (("bin/dorsac-kestavo", runtime), ("bin/vrel-launcher", launcher),
                         ("bin/vrel-updater", updater)):
        with open(source, "rb") as f:
            programs[path] = f.read()
    for version in ("1.0.0", "2.0.0"):
        files = dict(rw.default_files(version), **programs)
        rw.make_release(keys, version, files=files).write(os.path.join(output, "release-" + version))
    files = dict(rw.default_files("3.0.0"), **programs)
    tampered = rw.make_release(keys, "3.0.0", files=files)
    package = bytearray(tampered.package)
    package[-9] ^= 0x01  # inside the gzip trailer's checksum: same size, other SHA-256
    tampered.package = bytes(package)
    tampered.write(os.path.join(output, "tampered-3.0.0"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
