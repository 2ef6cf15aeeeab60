#!/usr/bin/env python3
"""Writes the Client.mdb files the import's tests read, into a folder.

    import_fixtures.py OUTDIR

old-desk.mdb is a desk as the old program left it, with exact values the tests check after the
import: a room found twice, a start a hair before the second, a deleted row, rows over several
pages, a card number stored as a double above 2^53, a record that really happened twice.
bad-rows.mdb holds rows the store cannot take. The type variants an Access user may have made are
those of the reader's own fixtures.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jet"))

from jet4_writer import Column, Memo, Table, write_database  # noqa: E402
from jet_fixtures import VARIANTS, client  # noqa: E402


def record_columns(card, guest):
    return [
        Column("ID", "long", nullable=False, autonumber=True),
        Column("RegisterId", "text", size=50),
        Column("CardNo", card),
        Column("RoomNo", "text", size=10),
        Column("CardType", "byte"),
        Column("LastCheckInTime", "datetime"),
        Column("CheckInTime", "datetime"),
        Column("CheckOutTime", "datetime"),
        Column("IsCopy", "bool"),
        Column("GuestName", guest),
        Column("OpratingTime", "datetime"),
        Column("Remark", "memo"),
    ]


def room_columns():
    return [
        Column("ID", "long", nullable=False, autonumber=True),
        Column("RoomNo", "text", size=10),
        Column("LastCheckInTime", "datetime"),
        Column("Remark", "text", size=50),
    ]


def old_desk():
    rooms = Table("T_Room", room_columns(), [
        [1, "1205", "2024-03-01 14:34:59.9999", None],
        [2, "1206", "2024-03-02 10:00:00", None],
        [3, "1299", "2024-01-01 00:00:00", "deleted"],
        [4, "1206", "2024-03-03 09:00:00", "again"],
        [5, "1207", None, None],
    ] + [[6 + n, f"13{n:02d}", f"2024-02-{1 + n:02d} 12:00:00", None] for n in range(20)],
        deleted=[2], rows_per_page=4)
    stay = ["2024-03-01 14:34:59.9999", "2024-03-01 14:34:59.9999", "2024-03-05 12:00:00"]
    records = Table("T_IssueCardRecord", record_columns("double", "memo"), [
        [1, "R1", 1234567.0, "1205", 1] + stay + [False, "张伟", "2024-03-01 14:35:10", None],
        [2, "R1", 1234568.0, "1205", 1] + stay + [True, "张伟", "2024-03-01 15:00:00", "copy"],
        [3, "R1", 1234568.0, "1205", 1] + stay + [True, "张伟", "2024-03-01 15:00:00", "copy"],
        [4, "R2", 9007199254740994.0, "1206", 1, "2024-03-03 09:00:00", "2024-03-03 09:00:00",
         "2024-03-04 12:00:00", False, Memo("Ольга Петрова " * 30, "page"),
         "2024-03-03 09:00:30", None],
        [5, "R3", 0.0, "1207", 1, None, None, "2024-03-04 12:00:00", False, "gone",
         "2024-03-03 10:00:00", None],
    ] + [[6 + n, f"S{n}", 2000000.0 + n, f"13{n:02d}", 1, f"2024-02-{1 + n:02d} 12:00:00",
          f"2024-02-{1 + n:02d} 12:00:00", "2024-03-01 12:00:00", n % 2 == 1, "O'Brien, Seán",
          f"2024-02-{1 + n:02d} 12:00:05", None] for n in range(20)],
        deleted=[4], rows_per_page=3)
    return [rooms, records]


def bad_rows():
    rooms = Table("T_Room", room_columns(), [
        [1, "", "2024-01-01 10:00:00", None],
        [2, "1301", 3000000.0, None],
        [3, "1302", "2024-01-01 10:00:00", None],
    ])
    stay = ["2024-01-01 10:00:00", "2024-01-01 10:00:00", "2024-01-02 12:00:00"]
    records = Table("T_IssueCardRecord", record_columns(("text"), "text"), [
        [1, "B1", "12a", "1302", 1] + stay + [False, "甲", "2024-01-01 10:00:05", None],
        [2, "B2", "0", "1302", 1] + stay + [False, "乙", "2024-01-01 10:01:05", None],
        [3, "B3", None, "", 1] + stay + [False, "丙", "2024-01-01 10:02:05", None],
        [4, "B4", "555", "1302", 1] + stay + [True, "丁", "2024-01-01 10:03:05", None],
    ])
    return [rooms, records]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: import_fixtures.py OUTDIR\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write_database(os.path.join(out, "old-desk.mdb"), old_desk())
    write_database(os.path.join(out, "bad-rows.mdb"), bad_rows())
    for name, variant in VARIANTS.items():
        write_database(os.path.join(out, name + ".mdb"), client(variant))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
