"""The table chooser as a user and a screen reader meet it: the program started on a file of
several tables shows a list, named for what it holds, instead of an error; its Open button
opens the first table, whose records the grid then holds."""
import argparse
import os
import sqlite3
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("--harness", required=True)
parser.add_argument("--exe", required=True)
parser.add_argument("--out", required=True)
options = parser.parse_args()
sys.path.insert(0, os.path.dirname(options.harness))
from e2e import Session  # noqa: E402  (the harness lives beside the repository)


def poll(read, holds, what, seconds=10):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = read()
            if holds(value):
                return value
        except Exception as error:  # not there yet: the harness raises until it is
            value = error
        if time.monotonic() > deadline:
            sys.exit(f"FAIL {what}: last seen {value!r}")
        time.sleep(0.1)


with tempfile.TemporaryDirectory() as folder:
    shop = os.path.join(folder, "shop.sqlite")
    with sqlite3.connect(shop) as db:
        db.executescript("CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, Item TEXT);"
                         "INSERT INTO orders VALUES (7, 'anchor'), (8, 'buoy'), (9, 'chain');"
                         "CREATE TABLE stock (Item TEXT PRIMARY KEY, Count INTEGER);")
    config = os.path.join(folder, "config")
    os.mkdir(config)
    with Session(options.exe, args=[shop], title="Form1", out_dir=options.out,
                 env={"XDG_CONFIG_HOME": config, "INCSEARCH_ALIASES": ""}) as session:
        session.start()
        name = f"Tables and views of {shop}"
        tables = poll(lambda: session.widget(name), lambda w: "showing" in w["states"],
                      f"a list named {name!r}")
        if tables["role"] != "list":
            sys.exit(f"FAIL the chooser is a {tables['role']}, not a list")
        recent = session.widget("Recently opened tables")
        if recent["role"] != "list":
            sys.exit(f"FAIL the tables opened lately are a {recent['role']}, not a list")
        print(f"ok: {name!r} and 'Recently opened tables' are lists")
        session.click("Open")
        poll(session.row_count, lambda rows: rows == 3, "the three orders in the grid")
        headers = session.headers()
        if headers != ["OrderNo", "Item"]:
            sys.exit(f"FAIL the grid shows {headers}, not the orders")
        session.check_alive("after opening the table")
        print("ok: Open showed the orders")
