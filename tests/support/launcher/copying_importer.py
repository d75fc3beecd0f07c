"""A stand-in for the asset importer in the launcher's tests: it copies the
prepared asset directory named by VREL_PREPARED_ASSETS into --output, so a
test decides exactly what the window validates."""

import os
import shutil
import sys


def main():
    output = sys.argv[sys.argv.index("--output") + 1]
    print("copying prepared assets", flush=True)
    shutil.copytree(os.environ["VREL_PREPARED_ASSETS"], output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
