#!/usr/bin/env python3
"""F3 and Shift+F3 in the built program, as a user presses them and a screen reader hears them.

Types the most common first letter of the Company column, then presses F3 through every match
and once more, and Shift+F3 once: each time the current row must be the match a reading of the
whole grid predicts, and the status bar, read through AT-SPI by its name as a screen reader reads
it, must say where the row stands among the matches.

    find_again.py --harness DIR --exe PROGRAM [--out DIR] [--env KEY=VALUE]...
"""
import argparse
import sys
import time
from collections import Counter


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True, help="the folder of e2e.py")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out")
    parser.add_argument("--env", action="append", default=[])
    options = parser.parse_args()
    sys.path.insert(0, options.harness)
    from e2e import Session

    env = dict(item.split("=", 1) for item in options.env)
    failures = []

    def check(what, holds, within=5.0):
        """Polls `holds` (returning (ok, seen)) until it is ok or `within` seconds pass."""
        deadline = time.monotonic() + within
        while True:
            ok, seen = holds()
            if ok or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": saw {seen!r}"))
        if not ok:
            failures.append(what)

    with Session(options.exe, title="Form1", env=env, out_dir=options.out) as s:
        s.click("Search Active")
        s.key("Tab")  # the Company column
        column = s.current_cell()["col"]
        texts = [s.cell_text(row, column) for row in range(s.row_count())]
        letter = Counter(t[0].lower() for t in texts if t).most_common(1)[0][0]
        matches = [row for row, t in enumerate(texts) if t.lower().startswith(letter)]
        count = len(matches)

        def status(name):
            def holds():
                try:
                    return True, s.widget(name)["role"]
                except Exception as error:  # not there (yet): the line says something else
                    return False, str(error).splitlines()[0][:200]
            return holds

        def row_is(row):
            def holds():
                cell = s.current_cell()
                return cell["row"] == row, cell
            return holds

        shown = f"Search is on: “{letter}”"
        s.type(letter)
        check(f"typing {letter!r} finds row {matches[0]}", row_is(matches[0]))
        # The count may come a moment later, once the column's index is ready.
        check(f"the status bar counts 1 of {count}", status(f"{shown}: 1 of {count}"))
        for press in range(1, count + 1):
            s.key("F3")
            number = press % count + 1
            check(f"F3 number {press} lands on row {matches[press % count]}",
                  row_is(matches[press % count]))
            said = f"{shown}: {number} of {count}"
            if press == count:
                said += "; past the last match, round to the first"
            check(f"the status bar says {said!r}", status(said))
        s.key("shift+F3")
        check(f"Shift+F3 goes round to the last match, row {matches[-1]}", row_is(matches[-1]))
        check("the status bar says so",
              status(f"{shown}: {count} of {count}; before the first match, round to the last"))
    print(f"find again: {count} matches of {letter!r}, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
