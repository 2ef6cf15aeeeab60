#!/usr/bin/env python3
"""Writes the Jet 4 fixtures of the reader's tests (and the fuzz target's seeds) into a folder.

    jet_fixtures.py OUTDIR
    jet_fixtures.py --seeds fuzz/corpus/jet     (small files for the fuzz target)

Each file is an old desk's Client.mdb as an Access user may have left it: T_Room and
T_IssueCardRecord with the columns as the program made them or with other types, an
AutoNumber ID first and a remark last, NULLs, a deleted row, a room found twice, a date a hair
before the second, names in Chinese and mixed scripts, rows over several pages; and one file with
every column type Access has, in a table wide enough that its definition runs over two pages.
"""

import os
import sys

from jet4_writer import Column, Memo, Table, write_database

NAMES = ["张伟", "王芳", "Müller Jürgen", "Ольга Петрова", "李一鸣", "佐藤 花子", "O'Brien, Seán",
         "José García", "陈 Chen Wei", "Nguyễn Văn An", "Ünal Şahin", "김민준"]

# Each variant: how RoomNo, CardNo, CardType, IsCopy and GuestName were typed.
VARIANTS = {
    "client-as-made": dict(room=("text", 10), card=("text", 20), card_type="byte",
                           is_copy="bool", guest=("text", 50)),
    "client-long-double": dict(room=("long", None), card=("double", None), card_type="integer",
                               is_copy="integer", guest=("memo", None)),
    "client-decimal-currency": dict(room=("decimal", None), card=("currency", None),
                                    card_type="long", is_copy="byte", guest=("memo", None)),
    "client-double-decimal": dict(room=("double", None), card=("decimal", None),
                                  card_type="byte", is_copy="bool", guest=("text", 255)),
}


def column(name, typing):
    kind, size = typing
    if kind == "decimal":
        return Column(name, "decimal", precision=18, scale=0)
    return Column(name, kind, size=size)


def room_value(typing, number):
    kind = typing[0]
    if kind == "text":
        return f"{number:04d}"
    if kind in ("decimal", "currency"):
        return str(number)
    if kind == "double":
        return float(number)
    return number


def card_value(typing, number):
    kind = typing[0]
    if kind == "text":
        return str(number)
    if kind == "double":
        return float(number)
    return str(number)


def is_copy_value(kind, flag):
    return flag if kind == "bool" else int(flag)


def client(variant):
    room_spec, card_spec = variant["room"], variant["card"]
    rooms = Table("T_Room", [
        Column("ID", "long", nullable=False, autonumber=True),
        column("RoomNo", room_spec),
        Column("Floor", "text", size=10, dropped=True),
        Column("LastCheckInTime", "datetime"),
        Column("Remark", "text", size=100),
    ], [], deleted=[3], rows_per_page=8,
        indexes=[("PrimaryKey", ["ID"], True), ("RoomNo", ["RoomNo"], False)],
        older_rows=12, added_columns=1)
    for index in range(30):
        number = 101 + index
        moment = f"2024-03-{1 + index % 28:02d} {8 + index % 12:02d}:{index:02d}:00"
        rooms.rows.append([index + 1, room_value(room_spec, number), None, moment,
                           None if index < 12 else f"room {number}"])
    # A room found twice (the later start wins on import), a start a hair before the second, a
    # start never set, a remark.
    rooms.rows.append([31, room_value(room_spec, 105), None, "2024-03-20 09:00:00", "again"])
    rooms.rows.append([32, room_value(room_spec, 131), None, "2024-03-01 14:34:59.9999", None])
    rooms.rows.append([33, room_value(room_spec, 132), None, None, "备注: 空房"])

    guest = variant["guest"]
    records = Table("T_IssueCardRecord", [
        Column("ID", "long", nullable=False, autonumber=True),
        Column("RegisterId", "text", size=50),
        column("CardNo", card_spec),
        column("RoomNo", room_spec),
        Column("CardType", variant["card_type"]),
        Column("Deposit", "currency", dropped=True),
        Column("LastCheckInTime", "datetime"),
        Column("CheckInTime", "datetime"),
        Column("CheckOutTime", "datetime"),
        Column("IsCopy", variant["is_copy"]),
        column("GuestName", guest),
        Column("OpratingTime", "datetime"),
        Column("Remark", "memo"),
    ], [], deleted=[5], rows_per_page=6, older_rows=5, added_columns=1,
        indexes=[("PrimaryKey", ["ID"], True), ("RoomNo", ["RoomNo"], False),
                 ("CheckIn", ["RoomNo", "CheckInTime"], False)])
    for index in range(40):
        number = 101 + index % 30
        name = NAMES[index % len(NAMES)]
        if guest[0] == "memo" and index % 10 == 4:
            name = Memo(name * 40, "page")  # a long name on a page of its own
        remark = None
        if index % 9 == 0:
            remark = f"第{index}号 remark"
        if index == 17:
            remark = Memo("长备注 long remark " * 400, "chain")  # over several pages
        if index < 5:
            remark = None  # written before the column was added
        records.rows.append([
            index + 1, f"R{index:05d}", card_value(card_spec, 1000000 + index * 7919),
            room_value(room_spec, number), 1 + index % 3, None,
            f"2024-03-{1 + index % 28:02d} 14:00:00",
            f"2024-03-{1 + index % 28:02d} 14:00:00", f"2024-03-{2 + index % 27:02d} 12:00:00",
            is_copy_value(variant["is_copy"], index % 4 == 3), name,
            f"2024-03-{1 + index % 28:02d} 14:02:{index % 60:02d}", remark])
    # NULLs everywhere a user may have left them, and empty text beside them.
    records.rows.append([41, None, None, None, None, None, None, None, None,
                         is_copy_value(variant["is_copy"], False), None, None, None])
    records.rows.append([42, "", card_value(card_spec, 0), room_value(room_spec, 101), 1, None,
                         "2024-03-01 14:34:59.9999", "2024-03-01 14:34:59.9999", None,
                         is_copy_value(variant["is_copy"], True),
                         "" if guest[0] == "text" else Memo("", "inline"),
                         "2024-03-01 23:59:58.9999", ""])
    return [rooms, records]


def all_types():
    columns = [
        Column("ID", "long", nullable=False, autonumber=True),
        Column("Flag", "bool"),
        Column("Small", "byte"),
        Column("Whole", "integer"),
        Column("Big", "long"),
        Column("Money", "currency"),
        Column("Ratio", "single"),
        Column("Measure", "double"),
        Column("At", "datetime"),
        Column("Raw", "binary", size=16),
        Column("Label", "text", size=255),
        Column("Picture", "ole"),
        Column("Story", "memo"),
        Column("Key", "guid"),
        Column("Exact", "decimal", precision=28, scale=4),
        Column("Plain", "text", size=40, compressed=False),  # Unicode compression off
    ]
    rows = [
        [1, True, 0, -32768, -2147483648, "-922337203685477.5808", 1.5, -0.1,
         "1900-01-01 00:00:00", "41ff10", "", "0001020304", "short memo",
         "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "-1234567890123456789012.3456", "plain"],
        [2, False, 255, 32767, 2147483647, "922337203685477.5807", -3.25, 1e300,
         "2038-01-19 03:14:08", "", "一二三 abc ─", Memo("ab" * 2000, "page"),
         Memo("Memo über eine Seite " * 300, "chain"),
         "{00000000-0000-0000-0000-000000000001}", "0.0001", "平文 text"],
        [3, True, None, None, None, None, None, None, None, None, None, None, None, None, None,
         None],
        [4, False, 7, 7, 7, "0", 0.0, 123456789.125, "2024-02-29 12:00:00", "41",
         "tab\tand\nnew line", Memo("ff" * 10, "inline"), Memo("行内", "inline"),
         "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "-0.5", ""],
    ]
    # A moved row: its slot holds a pointer to where it now lives.
    every = Table("AllTypes", columns, rows, overflow=[1], usage_map="pages", rows_per_page=2)
    wide_columns = [Column("ID", "long", nullable=False)] + [
        Column(f"Column with a long name number {n:03d}", "text", size=20) for n in range(60)]
    wide_rows = [[r] + [f"r{r}c{n}" if (r + n) % 5 else None for n in range(60)]
                 for r in range(1, 6)]
    wide = Table("Wide", wide_columns, wide_rows)
    return [every, wide]


def seeds(out):
    """Small files for the fuzz target: each structure once, few rows, few pages."""
    client_tables = client(VARIANTS["client-long-double"])
    rooms, records = client_tables
    rooms.rows = rooms.rows[:5]
    rooms.rows_per_page = 3
    records.rows = records.rows[:6] + [records.rows[17], records.rows[-2]]
    records.rows[4][10] = Memo("李一鸣", "page")
    records.rows[6][12] = Memo("chain " * 300, "chain")
    records.deleted = {1}
    write_database(os.path.join(out, "client.mdb"), [rooms, records])
    every, wide = all_types()
    every.rows[1][11] = Memo("ab" * 20, "page")
    every.rows[1][12] = Memo("Memo über eine Seite " * 60, "chain")
    write_database(os.path.join(out, "types.mdb"), [every])
    wide.rows = wide.rows[:1]
    write_database(os.path.join(out, "wide.mdb"), [wide])


def main(argv):
    if len(argv) == 3 and argv[1] == "--seeds":
        os.makedirs(argv[2], exist_ok=True)
        seeds(argv[2])
        return 0
    if len(argv) != 2:
        sys.stderr.write("usage: jet_fixtures.py [--seeds] OUTDIR\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, variant in VARIANTS.items():
        write_database(os.path.join(out, name + ".mdb"), client(variant))
    write_database(os.path.join(out, "all-types.mdb"), all_types())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
