#!/usr/bin/env python3
"""Checks that the zorva package this interpreter imports answers as zorva-axis does.

    python-agrees.py [--from FOLDER] EXPECTED PICTURE...

EXPECTED holds, for each PICTURE in order, the lines `zorva-axis --json --search lines PICTURE` and
`zorva-axis --json --search free PICTURE` print (one object a line, lines first). Every object must
equal zorva.find_axis(PICTURE, search=...).as_dict() but for the measured time "ms". With --from, the
package (and zorva.dask, where Dask is installed) must be imported from under FOLDER, not from anywhere
else on the path. The answers found are printed; any difference ends with status 1 and says what differs.
"""
import importlib.util
import json
import os
import sys

import zorva

if importlib.util.find_spec("dask") is not None:
    import zorva.dask

SEARCHES = ("lines", "free")


def without_time(found):
    return {key: value for key, value in found.items() if key != "ms"}


def main(arguments):
    folder = None
    if arguments[:1] == ["--from"]:
        folder, arguments = os.path.realpath(arguments[1]), arguments[2:]
    if len(arguments) < 2:
        sys.exit(__doc__)
    expected_file, pictures = arguments[0], arguments[1:]
    if folder is not None:
        for module in (zorva, getattr(zorva, "dask", zorva)):
            if not os.path.realpath(module.__file__).startswith(folder + os.sep):
                sys.exit(f"python-agrees: imported {module.__name__} from {module.__file__}, not from under {folder}")
    with open(expected_file, encoding="utf-8") as lines:
        expected = [json.loads(line) for line in lines if line.strip()]
    if len(expected) != len(SEARCHES) * len(pictures):
        sys.exit(f"python-agrees: {expected_file} holds {len(expected)} objects, not {len(SEARCHES) * len(pictures)}")
    answers = iter(expected)
    for picture in pictures:
        for search in SEARCHES:
            tool = without_time(next(answers))
            found = without_time(zorva.find_axis(picture, search=search).as_dict())
            if found != tool:
                sys.exit(f"python-agrees: zorva.find_axis({picture!r}, search={search!r}) gives {found}, zorva-axis {tool}")
            print(json.dumps(found))


if __name__ == "__main__":
    main(sys.argv[1:])
