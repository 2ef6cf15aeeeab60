#!/usr/bin/env python3
"""Writes small Jet 4 database files (Access 2000-2003 format) for the tests.

No Access runs here, so the fixtures that the reader and the import are tested with come from
this writer, built from the format notes Debian ships with libmdb3. It writes what an old desk's
Client.mdb holds and what an Access user may have changed in it: page 0 with its masked header
(empty password, not encrypted), the catalog MSysObjects, one table definition per table (over
several pages when it is long), data pages, usage maps (inline or through map pages), text in the
compressed Unicode form, Memo and OLE values inline, on a page of their own or over a chain of
pages, deleted rows and rows moved to another page behind a pointer, index definitions (with
empty index pages: nothing here reads through an index), and beside the tables the catalog
entries every real file has: a system table, a query, a linked table.

Use as a module (Table, Column, write_database) or from the command line with a JSON
description:

    jet4_writer.py description.json out.mdb

{"tables": [{"name": "T_Room",
             "columns": [{"name": "ID", "type": "long", "autonumber": true},
                         {"name": "RoomNo", "type": "text", "size": 20},
                         {"name": "LastCheckInTime", "type": "datetime"}],
             "rows": [[1, "0101", "2024-03-01 14:34:59.9999"], [2, "0102", null]],
             "deleted": [1], "rows_per_page": 10,
             "indexes": [{"name": "PrimaryKey", "columns": ["ID"], "primary": true}]}]}

Types: bool, byte, integer, long, currency, single, double, datetime, binary, text, ole, memo,
guid, decimal (with "precision" and "scale"). A column with "dropped": true was deleted by the user
(its values must be null); "older_rows": n with "added_columns": k writes the first n rows as
they were before the last k columns were added. Dates are "YYYY-MM-DD HH:MM:SS[.fff]" or a number
of days since 1899-12-30; decimals and currencies are strings or numbers; binary and OLE values
are hex strings. A Memo value may be {"text": "...", "store": "inline" | "page" | "chain"}.
"""

import datetime
import decimal
import json
import struct
import sys

PAGE = 4096
ROW_HEADER = 14  # data page: type, 1, free space, owner, 4 unknown, row count

TYPES = {
    "bool": (0x01, 1, True),
    "byte": (0x02, 1, True),
    "integer": (0x03, 2, True),
    "long": (0x04, 4, True),
    "currency": (0x05, 8, True),
    "single": (0x06, 4, True),
    "double": (0x07, 8, True),
    "datetime": (0x08, 8, True),
    "binary": (0x09, 255, False),
    "text": (0x0A, 510, False),
    "ole": (0x0B, 0, False),
    "memo": (0x0C, 0, False),
    "guid": (0x0F, 16, True),
    "decimal": (0x10, 17, True),
}

EPOCH = datetime.datetime(1899, 12, 30)


class Column:
    def __init__(self, name, type, size=None, nullable=True, autonumber=False, precision=18,
                 scale=0, compressed=True, dropped=False):
        if type not in TYPES:
            raise ValueError(f"unknown column type {type}")
        self.name = name
        self.type = type
        code, default_size, fixed = TYPES[type]
        self.code = code
        self.fixed = fixed
        # Text sizes are given in characters, as Access shows them; stored in bytes.
        if type == "text":
            self.length = 2 * (size if size is not None else 255)
        elif type == "binary":
            self.length = size if size is not None else 255
        else:
            self.length = default_size
        self.nullable = nullable and type != "bool"
        self.autonumber = autonumber
        self.precision = precision
        self.scale = scale
        self.compressed = compressed
        # A dropped column keeps its number and its place in every row (always NULL there) but
        # is gone from the table definition, as when a user deletes a column in Access.
        self.dropped = dropped


class Memo:
    """A Memo or OLE value with where it is stored: "inline", "page" or "chain"."""

    def __init__(self, value, store):
        self.value = value
        self.store = store


class Table:
    def __init__(self, name, columns, rows, deleted=(), rows_per_page=None, overflow=(),
                 usage_map="inline", system=False, indexes=(), older_rows=0,
                 added_columns=0):
        self.name = name
        self.columns = columns
        self.rows = rows
        self.deleted = set(deleted)     # row indexes written and then marked deleted
        self.overflow = set(overflow)   # row indexes stored on a later page behind a pointer
        self.rows_per_page = rows_per_page
        self.usage_map = usage_map      # "inline" (type 0) or "pages" (type 1, map pages)
        self.system = system
        # Indexes as (name, column names, primary): their definitions in the table definition
        # move the column list, as in every real file; each has an empty leaf page.
        self.indexes = list(indexes)
        # The first older_rows rows were written before the last added_columns columns existed:
        # they hold fewer columns, as rows do that Access does not rewrite when a column is added.
        self.older_rows = older_rows
        self.added_columns = added_columns


# ---------------------------------------------------------------------------------------------
# Values


def ucs2(text):
    return text.encode("utf-16-le")


def jet_text(text, compressed):
    """Jet's compressed Unicode when it is shorter, else UTF-16LE."""
    raw = ucs2(text)
    # A zero low byte marks a change of mode, so a character with one (U+4E00 among them)
    # keeps the whole string uncompressed.
    if not compressed or any(raw[i] == 0 for i in range(0, len(raw), 2)):
        return raw
    out = bytearray(b"\xff\xfe")
    narrow = True
    units = [raw[i:i + 2] for i in range(0, len(raw), 2)]
    for unit in units:
        unit_narrow = unit[1] == 0
        if unit_narrow != narrow:
            out.append(0)
            narrow = unit_narrow
        out += unit[:1] if narrow else unit
    return bytes(out) if len(out) < len(raw) else raw


def days(value):
    if isinstance(value, (int, float)):
        return float(value)
    if isinstance(value, str):
        whole, _, frac = value.partition(".")
        moment = datetime.datetime.strptime(whole, "%Y-%m-%d %H:%M:%S")
        fraction = float("0." + frac) if frac else 0.0
        value = moment
    else:
        fraction = 0.0
    delta = value - EPOCH
    whole_days = delta.days
    seconds = delta.seconds + fraction
    # Before the epoch the day counts down but the time of day still counts up: 1899-12-29
    # 06:00 is -1.25.
    if whole_days >= 0:
        return whole_days + seconds / 86400.0
    return -(-whole_days + seconds / 86400.0)


def decimal_bytes(value, column):
    number = decimal.Decimal(str(value))
    scaled = int(number.scaleb(column.scale).to_integral_value(decimal.ROUND_HALF_EVEN))
    sign = 0x80 if scaled < 0 else 0
    magnitude = abs(scaled)
    words = [(magnitude >> (32 * i)) & 0xFFFFFFFF for i in (3, 2, 1, 0)]
    return bytes([sign]) + b"".join(struct.pack("<I", w) for w in words)


def guid_bytes(text):
    hexdigits = text.strip("{}").replace("-", "")
    raw = bytes.fromhex(hexdigits)
    return raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]


def fixed_bytes(column, value):
    t = column.type
    if t == "byte":
        return struct.pack("<B", value)
    if t == "integer":
        return struct.pack("<h", value)
    if t == "long":
        return struct.pack("<I", value & 0xFFFFFFFF)
    if t == "currency":
        scaled = decimal.Decimal(str(value)).scaleb(4).to_integral_value(decimal.ROUND_HALF_EVEN)
        return struct.pack("<q", int(scaled))
    if t == "single":
        return struct.pack("<f", value)
    if t == "double":
        return struct.pack("<d", value)
    if t == "datetime":
        return struct.pack("<d", days(value))
    if t == "guid":
        return guid_bytes(value)
    if t == "decimal":
        return decimal_bytes(value, column)
    raise ValueError(t)


# ---------------------------------------------------------------------------------------------
# File


class Writer:
    def __init__(self):
        self.pages = [bytearray(PAGE), bytearray(PAGE)]  # page 0 header, page 1 usage maps
        self.map_rows = []  # rows of page 1

    def new_page(self):
        self.pages.append(bytearray(PAGE))
        return len(self.pages) - 1

    # Long values: a page of their own per value ("page") or a chain of pages ("chain").
    def long_value(self, data, store):
        if store == "page":
            page = self.new_page()
            self.write_rows(page, b"LVAL", [data])
            return (len(data) | 0x40000000), (page << 8)
        # A chain: each part starts with the pointer to the next part.
        part = 1000
        parts = [data[i:i + part] for i in range(0, len(data), part)] or [b""]
        pages = [self.new_page() for _ in parts]
        for index, (page, chunk) in enumerate(zip(pages, parts)):
            following = (pages[index + 1] << 8) if index + 1 < len(pages) else 0
            self.write_rows(page, b"LVAL", [struct.pack("<I", following) + chunk])
        return len(data), (pages[0] << 8)

    def memo_field(self, column, value):
        store = "auto"
        if isinstance(value, Memo):
            store = value.store
            value = value.value
        if column.type == "memo":
            data = jet_text(value, column.compressed)
        else:
            data = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
        if store == "auto":
            store = "inline" if len(data) <= 256 else ("page" if len(data) <= 3000 else "chain")
        if store == "inline":
            return struct.pack("<III", len(data) | 0x80000000, 0, 0) + data
        header, pointer = self.long_value(data, store)
        return struct.pack("<III", header, pointer, 0)

    def encode_row(self, table, values, count=None):
        columns = table.columns[:count]
        values = values[:count]
        count = len(columns)
        fixed = bytearray()
        offsets = {}
        for column in columns:
            if column.fixed and column.type != "bool":
                offsets[column.name] = len(fixed)
                fixed += bytes(column.length)
        mask = bytearray((count + 7) // 8)
        var_parts = []
        for number, (column, value) in enumerate(zip(columns, values)):
            present = value is not None
            if column.type == "bool":
                present = bool(value)
            elif present and column.fixed:
                start = offsets[column.name]
                fixed[start:start + column.length] = fixed_bytes(column, value)
            elif not column.fixed:
                data = b""
                if present:
                    if column.type == "text":
                        data = jet_text(value, column.compressed)
                    elif column.type == "binary":
                        data = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
                    else:
                        data = self.memo_field(column, value)
                var_parts.append(data)
            if present:
                mask[number // 8] |= 1 << (number % 8)
        row = bytearray(struct.pack("<H", count)) + fixed
        var_count = sum(1 for c in columns if not c.fixed)
        if var_count == 0:
            return bytes(row + mask)
        starts = []
        for data in var_parts:
            starts.append(len(row))
            row += data
        eod = len(row)
        row += struct.pack("<H", eod)
        for start in reversed(starts):
            row += struct.pack("<H", start)
        row += struct.pack("<H", var_count)
        row += mask
        return bytes(row)

    def write_rows(self, page, owner, rows, flags=None):
        """Lays rows out from the end of the page down; flags are ORed into their offsets."""
        buf = self.pages[page]
        buf[0:2] = b"\x01\x01"
        buf[4:8] = owner if isinstance(owner, bytes) else struct.pack("<I", owner)
        struct.pack_into("<H", buf, 12, len(rows))
        end = PAGE
        for index, row in enumerate(rows):
            start = end - len(row)
            if start < ROW_HEADER + 2 * len(rows):
                raise ValueError("rows do not fit on a page")
            buf[start:end] = row
            flag = flags[index] if flags else 0
            struct.pack_into("<H", buf, ROW_HEADER + 2 * index, start | flag)
            end = start
        struct.pack_into("<H", buf, 2, end - ROW_HEADER - 2 * len(rows))

    def pack_table_rows(self, table, tdef_page):
        """Data pages of a table; answers their page numbers."""
        encoded = [self.encode_row(table, values, len(table.columns) - table.added_columns
                                   if index < table.older_rows else None)
                   for index, values in enumerate(table.rows)]
        limit = table.rows_per_page or 10 ** 9
        pages = []
        moved = []  # (page, slot) of pointer rows, their rows go on the last page
        current, flags = [], []

        def flush():
            if current:
                page = self.new_page()
                self.write_rows(page, tdef_page, list(current), list(flags))
                pages.append(page)
                current.clear()
                flags.clear()

        used = 0
        for index, row in enumerate(encoded):
            if index in table.overflow:
                row_bytes, flag = b"\0\0\0\0", 0x4000
            else:
                # Access sets both high bits of a deleted row's offset: mdbtools skips a row by
                # the second, the format notes name the first.
                row_bytes, flag = row, (0xC000 if index in table.deleted else 0)
            if current and (len(current) >= limit
                            or used + len(row_bytes) + 2 * (len(current) + 1) > PAGE - ROW_HEADER):
                flush()
                used = 0
            if index in table.overflow:
                moved.append((len(pages), len(current), row))
            current.append(row_bytes)
            flags.append(flag)
            used += len(row_bytes)
        flush()
        if moved:
            # The moved rows live on a page of their own; each pointer row names its row there.
            target = self.new_page()
            self.write_rows(target, tdef_page, [row for _, _, row in moved])
            pages.append(target)
            for slot_in_target, (page_index, slot, _) in enumerate(moved):
                buf = self.pages[pages[page_index]]
                start = struct.unpack_from("<H", buf, ROW_HEADER + 2 * slot)[0] & 0x1FFF
                struct.pack_into("<I", buf, start, (target << 8) | slot_in_target)
        return pages

    def usage_map(self, pages, kind):
        """A usage map row for page 1; answers its row pointer."""
        if kind == "pages":
            bits_per_page = (PAGE - 4) * 8
            needed = (max(pages) // bits_per_page + 1) if pages else 1
            pointers = []
            for block in range(needed):
                map_page = self.new_page()
                buf = self.pages[map_page]
                buf[0:2] = b"\x05\x01"
                for page in pages:
                    if page // bits_per_page == block:
                        bit = page % bits_per_page
                        buf[4 + bit // 8] |= 1 << (bit % 8)
                pointers.append(map_page)
            row = b"\x01" + b"".join(struct.pack("<I", p) for p in pointers)
        else:
            start = (min(pages) // 8 * 8) if pages else 0
            bitmap = bytearray(64)
            for page in pages:
                bit = page - start
                if bit >= len(bitmap) * 8:
                    raise ValueError("an inline usage map covers 512 pages; use usage_map='pages'")
                bitmap[bit // 8] |= 1 << (bit % 8)
            row = b"\x00" + struct.pack("<I", start) + bytes(bitmap)
        self.map_rows.append(row)
        return (1 << 8) | (len(self.map_rows) - 1)

    def table_definition(self, table, tdef_page, data_pages):
        columns = table.columns
        live = [c for c in columns if not c.dropped]
        body = bytearray()
        var_count = sum(1 for c in live if not c.fixed)
        body += struct.pack("<I", 0)  # unknown
        body += struct.pack("<I", len(table.rows) - len(table.deleted))
        autonumber = max((v[i] for v in table.rows for i, c in enumerate(columns)
                          if c.autonumber and v[i] is not None), default=0)
        body += struct.pack("<I", autonumber + 1 if any(c.autonumber for c in columns) else 0)
        body += b"\x01\0\0\0" + bytes(4) + bytes(8)
        body += b"\x53" if table.system else b"\x4e"
        body += struct.pack("<HHH", len(columns), var_count, len(live))
        indexes = table.indexes
        body += struct.pack("<II", len(indexes), len(indexes))
        used = self.usage_map(data_pages, table.usage_map)
        free = self.usage_map(data_pages, table.usage_map)
        body += struct.pack("<II", used, free)
        for _ in indexes:
            body += struct.pack("<III", 0, len(table.rows) - len(table.deleted), 0)
        fixed_offset = 0
        var_index = 0
        position = 0
        entries = bytearray()
        for number, column in enumerate(columns):
            flags = (0x01 if column.fixed else 0) | (0x02 if column.nullable else 0)
            flags |= 0x04 if column.autonumber else 0
            misc = 0x409 if column.type in ("text", "memo") else 0
            if column.type == "decimal":
                misc = column.precision | (column.scale << 8)
            entry = struct.pack("<B", column.code) + bytes(4)
            entry += struct.pack("<HHH", number, 0 if column.fixed else var_index, position)
            entry += struct.pack("<HH", misc, 0)
            entry += struct.pack("<BB", flags, 0x01 if column.compressed and column.type in (
                "text", "memo") else 0)
            entry += bytes(4)
            entry += struct.pack("<HH", fixed_offset if column.fixed else 0, column.length)
            if not column.dropped:
                entries += entry
                position += 1
            if column.fixed and column.type != "bool":
                fixed_offset += column.length
            if not column.fixed:
                var_index += 1
        body += entries
        for column in live:
            name = ucs2(column.name)
            body += struct.pack("<H", len(name)) + name
        numbers = {column.name: number for number, column in enumerate(columns)
                   if not column.dropped}
        for name, index_columns, primary in indexes:
            leaf = self.new_page()
            buf = self.pages[leaf]
            buf[0:2] = b"\x04\x01"
            struct.pack_into("<HI", buf, 2, PAGE - 0x1E0, tdef_page)
            body += bytes(4)
            slots = [(numbers[c], 1) for c in index_columns]
            slots += [(0xFFFF, 0)] * (10 - len(slots))
            for number, order in slots:
                body += struct.pack("<HB", number, order)
            body += struct.pack("<II", self.usage_map([leaf], "inline"), leaf)
            body += struct.pack("<B", 0x01 if primary else 0) + bytes(9)
        for number, (name, _, primary) in enumerate(indexes):
            body += bytes(4) + struct.pack("<II", number, number)
            body += struct.pack("<BiI", 0, -1, 0) + struct.pack("<BBB", 0, 0, 1 if primary else 0)
            body += bytes(4)  # 28 bytes each; the last four are not described
        for name, _, _ in indexes:
            encoded = ucs2(name)
            body += struct.pack("<H", len(encoded)) + encoded
        body += b"\xff\xff"
        # The body runs on from the first page (after its 12-byte header) over as many pages as
        # it takes, each continuing after its 8-byte header.
        first = PAGE - 12
        chunks = [body[:first]]
        rest = body[first:]
        while rest:
            chunks.append(rest[:PAGE - 8])
            rest = rest[PAGE - 8:]
        pages = [tdef_page] + [self.new_page() for _ in chunks[1:]]
        for index, chunk in enumerate(chunks):
            buf = self.pages[pages[index]]
            buf[0:2] = b"\x02\x01"
            following = pages[index + 1] if index + 1 < len(pages) else 0
            struct.pack_into("<I", buf, 4, following)
            if index == 0:
                struct.pack_into("<I", buf, 8, len(body) + 8)
                buf[12:12 + len(chunk)] = chunk
                used_bytes = 12 + len(chunk)
            else:
                buf[8:8 + len(chunk)] = chunk
                used_bytes = 8 + len(chunk)
            struct.pack_into("<H", buf, 2, max(0, PAGE - used_bytes - 8))
        return len(chunks)

    def header(self):
        buf = self.pages[0]
        buf[0:4] = b"\x00\x01\x00\x00"
        buf[4:20] = b"Standard Jet DB\0"
        struct.pack_into("<I", buf, 0x14, 1)
        plain = bytearray(128)
        struct.pack_into("<H", plain, 0x3C - 0x18, 1252)   # code page
        struct.pack_into("<I", plain, 0x3E - 0x18, 0)      # not encrypted
        struct.pack_into("<I", plain, 0x6E - 0x18, 0x409)  # General sort order
        # Empty password, creation date 0: the password field stays zero.
        for offset, byte in enumerate(rc4(bytes([0xC7, 0xDA, 0x39, 0x6B]), 128)):
            buf[0x18 + offset] = plain[offset] ^ byte


def rc4(key, length):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    i = j = 0
    out = bytearray()
    for _ in range(length):
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(state[(state[i] + state[j]) % 256])
    return bytes(out)


CATALOG_COLUMNS = [
    Column("Id", "long", nullable=False),
    Column("ParentId", "long"),
    Column("Name", "text", size=128),
    Column("Type", "integer"),
    Column("DateCreate", "datetime"),
    Column("DateUpdate", "datetime"),
    Column("Flags", "long"),
    Column("Owner", "binary", size=255),
    Column("LvProp", "ole"),
]


def write_database(path, tables, catalog_rows_per_page=None):
    """Writes tables (a list of Table) as a Jet 4 file at path."""
    w = Writer()
    w.new_page()  # 2: the catalog's table definition
    # Each user table: its definition pages first, so that catalog ids are known.
    tdefs = [w.new_page() for _ in tables]
    created = "2003-05-06 10:00:00"
    catalog_rows = [[0x0F000000 | 1, 0x0F000000, "Tables", 3, created, created, 0, None, None],
                    [2, 0x0F000000 | 1, "MSysObjects", 1, created, created, 0x80000002, None,
                     None]]
    for table, first in zip(tables, tdefs):
        catalog_rows.append([first, 0x0F000000 | 1, table.name, 1, created, created,
                             0x80000002 if table.system else 0, None, None])
    # What the reader must pass over: a system table, a query, a linked table.
    catalog_rows.append([2, 0x0F000000 | 1, "MSysACEs", 1, created, created, 0x80000002, None,
                         None])
    catalog_rows.append([0x0F000000 | 7, 0x0F000000 | 2, "Query1", 5, created, created, 0, None,
                         None])
    catalog_rows.append([0x0F000000 | 8, 0x0F000000 | 1, "Linked", 6, created, created, 0, None,
                         None])
    catalog = Table("MSysObjects", CATALOG_COLUMNS, catalog_rows,
                    rows_per_page=catalog_rows_per_page, system=True)
    catalog_pages = w.pack_table_rows(catalog, 2)
    w.table_definition(catalog, 2, catalog_pages)
    for table, first in zip(tables, tdefs):
        data_pages = w.pack_table_rows(table, first)
        w.table_definition(table, first, data_pages)
    w.write_rows(1, 0, w.map_rows)
    w.header()
    with open(path, "wb") as out:
        for page in w.pages:
            out.write(page)


def from_json(description):
    tables = []
    for table in description["tables"]:
        columns = [Column(c["name"], c["type"], size=c.get("size"),
                          nullable=c.get("nullable", True), autonumber=c.get("autonumber", False),
                          precision=c.get("precision", 18), scale=c.get("scale", 0),
                          dropped=c.get("dropped", False))
                   for c in table["columns"]]
        rows = []
        for values in table["rows"]:
            row = []
            for value in values:
                if isinstance(value, dict):
                    value = Memo(value["text"], value.get("store", "inline"))
                row.append(value)
            rows.append(row)
        tables.append(Table(table["name"], columns, rows, deleted=table.get("deleted", ()),
                            rows_per_page=table.get("rows_per_page"),
                            overflow=table.get("overflow", ()),
                            usage_map=table.get("usage_map", "inline"),
                            indexes=[(i["name"], i["columns"], i.get("primary", False))
                                     for i in table.get("indexes", ())],
                            older_rows=table.get("older_rows", 0),
                            added_columns=table.get("added_columns", 0)))
    return tables


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: jet4_writer.py description.json out.mdb\n")
        return 2
    with open(argv[1], encoding="utf-8") as source:
        write_database(argv[2], from_json(json.load(source)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
