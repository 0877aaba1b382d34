"""python3 -m zorva.dask LIST [--scheduler ADDRESS] [--json OUT]: see zorva.dask."""
import sys

from zorva.dask import main

if __name__ == "__main__":
    sys.exit(main())
