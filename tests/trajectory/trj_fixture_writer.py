#!/usr/bin/env python3
"""Writes the trajectory fixtures of tests/data/trajectory and a manifest beside each.

An independent writer of the trajectory file format: the record framing, the header by version and
the frame records by version and header flags are written here from the format's own tables, not
from the library, so that the library's reader is checked against files that it did not write.
Standard library only.

    trj_fixture_writer.py OUTPUT_FOLDER

A manifest says what a reader must find in its file, one statement per line (see README.md).
"""
import pathlib
import struct
import sys

# Field kinds: float64, float32, int32; a six-value item is six fields of its kind in a row.
F64, F32, I32 = "d", "f", "i"
WIDTH = {F64: 8, F32: 4, I32: 4}
SIX_VALUE_ITEMS = (1058, 1059, 1062, 1063, 1065)


def i32(*values):
    return struct.pack(">%di" % len(values), *values)


def f64(*values):
    return struct.pack(">%dd" % len(values), *values)


def f32(*values):
    return struct.pack(">%df" % len(values), *values)


def stored(kind, value):
    """The value a reader gets back from a field of this kind."""
    if kind == F32:
        return struct.unpack(">f", struct.pack(">f", value))[0]
    return value


def record(payload, leading=None, trailing=None):
    """One record: its length, the payload, the length again (both big-endian int32)."""
    return i32(len(payload) if leading is None else leading) + payload + i32(
        len(payload) if trailing is None else trailing)


# Frame layout by version ---------------------------------------------------------------------

class Places:
    def __init__(self):
        self.places = {}  # item -> (offset, kind)

    def one(self, item, offset, kind):
        self.places[item] = (offset, kind)

    def run(self, first, last, offset, kind):
        for n, item in enumerate(range(first, last + 1)):
            self.places[item] = (offset + n * WIDTH[kind], kind)


def main_record(version):
    """Size of the main record and the places of its items."""
    p = Places()
    if version <= 2001:
        p.one(1000, 0, F32)
        p.one(2011, 4, I32)
        p.run(1001, 1005, 8, F32)
        p.run(1006, 1014, 28, F64)
        p.one(1074, 100, F64)
        p.one(1015, 108, F64)
        p.run(1017, 1027, 116, F64)
        p.one(1075, 204, F64)
        p.one(1028, 212, F64)
        p.run(1030, 1032, 220, F64)
        p.one(1034, 244, F64)
        p.one(1033, 252, F64)
        p.one(1035, 260, F64)
        p.one(2012, 268, I32)
        return 272, p.places
    if version <= 2009:
        p.one(1000, 0, F64)
        p.one(2011, 8, I32)
        p.run(1001, 1014, 12, F64)
        p.one(1074, 124, F64)
        p.one(1015, 132, F64)
        p.run(1017, 1027, 140, F64)
        p.one(1075, 228, F64)
        p.one(1028, 236, F64)
        p.run(1030, 1032, 244, F64)
        p.one(1034, 268, F64)
        p.one(1033, 276, F64)
        p.one(1035, 284, F64)
        for n, item in enumerate((2012, 2013, 3008, 2014, 2015)):
            p.one(item, 292 + 4 * n, I32)
        return 492, p.places
    # From 2010 on the main record has the places of version 3000 up to +460.
    p.one(1000, 0, F64)
    p.one(2011, 8, I32)
    p.run(1001, 1014, 12, F64)
    p.one(1074, 124, F64)
    p.one(1016, 132, F64)
    p.one(1101, 140, F64)
    p.one(1085, 148, F64)
    p.one(1083, 156, F64)
    p.one(1084, 164, F64)
    p.one(1086, 172, F64)
    p.run(1088, 1090, 180, F64)
    p.one(1087, 204, F64)
    p.one(1091, 212, F64)
    p.one(1015, 220, F64)
    p.run(1017, 1027, 228, F64)
    p.one(1075, 316, F64)
    p.one(1029, 324, F64)
    p.one(1102, 332, F64)
    p.one(1094, 340, F64)
    p.one(1092, 348, F64)
    p.one(1093, 356, F64)
    p.one(1095, 364, F64)
    p.run(1097, 1099, 372, F64)
    p.one(1096, 396, F64)
    p.one(1100, 404, F64)
    p.one(1028, 412, F64)
    p.run(1030, 1032, 420, F64)
    p.one(1034, 444, F64)
    p.one(1033, 452, F64)
    p.one(1035, 460, F64)
    integers = (2012, 2013, 3008, 3009, 2014, 2015)
    if version == 2010:
        for n, item in enumerate(integers):
            p.one(item, 468 + 4 * n, I32)
        return 492, p.places
    # 2011 to 2999 are read with the places of 3000; only 3000 and later hold item 1103.
    if version >= 3000:
        p.one(1103, 468, F64)
    for n, item in enumerate(integers):
        p.one(item, 476 + 4 * n, I32)
    return 500, p.places


def other_record(number, version):
    """Places of the items of frame record 2 to 9."""
    p = Places()
    if number == 2:
        if version >= 2000:
            p.run(1036, 1047, 0, F64)
        else:
            p.run(1042, 1047, 0, F64)
    elif number == 3:
        p.run(1048, 1049, 0, F64)
        p.run(1050, 1051, 16, F64 if version >= 2010 else F32)
    elif number == 4:
        p.run(1052, 1053, 0, F64)
        if version >= 2010:
            p.run(1054, 1055, 16, F64)
        elif version >= 300:
            p.run(1054, 1055, 16, F32)
        else:
            p.one(1054, 16, F32)
    elif number == 5:
        if version >= 2010:
            p.run(1056, 1057, 0, F64)
            p.one(1058, 16, F64)
            p.one(1059, 64, F64)
            p.run(1060, 1061, 112, F64)
            p.one(1062, 128, F64)
        elif version in (2000, 2001):
            p.run(1056, 1057, 0, F64)
            p.one(1058, 16, F32)
            p.one(1059, 40, F32)
            p.run(1060, 1061, 64, F64)
            p.one(1062, 80, F64)
        elif version >= 220:
            p.one(1057, 0, F64)
            p.one(1058, 8, F32)
            p.one(1059, 32, F32)
        else:
            # Twenty bytes: item 1057 and only half of item 1058, which a reader cannot give.
            p.one(1057, 0, F64)
    elif number == 6:
        p.one(2016, 0, I32)
        if version >= 2000:
            p.one(1063, 4, F64)
            p.one(1064, 52, F64)
            p.one(1065, 60, F64)
            p.one(1066, 108, F64)
        else:
            p.one(1065, 4, F64)
            if version == 210 or version >= 300:
                p.one(1066, 52, F64)
    elif number == 7:
        p.run(1067, 1068, 0, F64)
        p.one(1069, 16, F64 if version >= 2010 else F32)
    elif number == 8:
        p.one(1070, 0, F64 if version >= 2010 else F32)
    elif number == 9:
        p.run(1076, 1082, 0, F64)
    return p.places


def record_size(number, version, flags):
    """Size of frame record 2 to 9 for the version and the header flags (0: not in the frame)."""
    word = flags[2018]
    on = {item: flags[item] != 0 for item in range(3001, 3008)}
    if number == 2:
        return 0 if version < 155 else 48 if version < 2000 else 96
    if number == 3:
        if on[3002] and on[3005] and version >= 300:
            return 24 if version < 2010 else 32
        return 0
    if number == 4:
        if on[3002] and not on[3005]:
            return 20 if version < 300 else 24 if version < 2010 else 32
        return 0
    if number == 5:
        if (on[3003] if version < 220 else word != 0):
            if version < 220:
                return 20
            if version in (2000, 2001):
                return 128
            return 56 if version < 2010 else 176
        return 0
    if number == 6:
        if word == 0:
            return 0
        if version >= 2000:
            return 116
        return 60 if version == 210 or version >= 300 else 52
    if number == 7:
        if word != 0 and on[3006] and version >= 300:
            return 20 if version < 2010 else 24
        return 0
    if number == 8:
        if on[3007] and version >= 300:
            return 4 if version < 2010 else 8
        return 0
    if number == 9:
        return 56 if on[3004] else 0
    raise ValueError(number)


def coordinate_kind(version):
    return F64 if version >= 2010 else F32


# Files --------------------------------------------------------------------------------------

class Trajectory:
    """The header of one file and what its frames hold."""

    def __init__(self, version, hdr=b"QPTR", control=(), titles=((), ()), title_extra=(b"", b""),
                 flag_word=0, switches=(), old_system=(0, 0, 0, 0), molecules=None, atoms=(),
                 strings=(b"", b"")):
        self.version = version
        self.hdr = hdr
        self.control = [version] + list(control) + [0] * (19 - len(control))
        self.titles = [list(t) for t in titles]
        self.title_extra = list(title_extra)
        flags = {2018: flag_word}
        flags.update({item: 0 for item in range(3001, 3008)})
        flags.update(dict(switches))
        self.flags = flags
        self.old_system = old_system  # item 2020, N and two integers, below version 200
        # (first array, second array, names) of the molecules, from version 200 on
        self.molecules = molecules if molecules is not None else ([len(atoms)], [0], [b" " * 8])
        self.atoms = list(atoms)
        self.strings = list(strings)
        self.frames = []  # (items, triples) per frame

    @property
    def atom_count(self):
        return self.old_system[1] if self.version < 200 else len(self.atoms)

    def add_frame(self, items, triples):
        """items: item -> value (or six values); triples: {1: [...], 2: [...], 3: [...]}, 3N values
        each, x1 y1 z1 x2 ... The main record's items 3008 and 3009 follow the triples given."""
        self.frames.append((dict(items), dict(triples)))

    # The header: (name, record bytes) in file order.
    def header_records(self):
        v = self.version
        out = [("record 1", record(self.hdr + i32(*self.control)))]
        if v >= 311:
            for n in range(2):
                lines = b"".join(line.ljust(80) for line in self.titles[n])
                out.append(("title %d" % (n + 1),
                            record(i32(len(self.titles[n])) + lines + self.title_extra[n])))
        if v >= 151:
            count = 5 if v < 300 else 8
            words = [self.flags[2018]] + [self.flags[item] for item in range(3001, 3001 + count - 1)]
            out.append(("flags", record(i32(*words))))
        if v < 200:
            out.append(("old system", record(i32(*self.old_system))))
        else:
            first, second, names = self.molecules
            m = len(first)
            out.append(("molecules", record(i32(m) + i32(*first) + i32(*second) + b"".join(names))))
            out.append(("atoms", record(i32(len(self.atoms)) + i32(*self.atoms))))
        for n in range(2):
            out.append(("string %d" % (n + 1), record(i32(len(self.strings[n])) + self.strings[n])))
        return out

    def layout(self):
        """Sizes of the main record and records 2 to 9, and every item's (record, offset, kind)."""
        size, main_places = main_record(self.version)
        sizes = {"main": size}
        places = {item: ("main", offset, kind) for item, (offset, kind) in main_places.items()}
        for number in range(2, 10):
            sizes[number] = record_size(number, self.version, self.flags)
            if sizes[number]:
                for item, (offset, kind) in other_record(number, self.version).items():
                    places[item] = (number, offset, kind)
        return sizes, places

    def frame_records(self, items, triples):
        sizes, places = self.layout()
        payload = {name: bytearray(size) for name, size in sizes.items() if size}
        values = dict(items)
        if 3008 in places:
            values[3008] = 1 if 2 in triples else 0
        if 3009 in places:
            values[3009] = 1 if 3 in triples else 0
        for item, value in values.items():
            name, offset, kind = places[item]
            several = value if isinstance(value, (list, tuple)) else [value]
            for n, one in enumerate(several):
                struct.pack_into(">" + kind, payload[name], offset + n * WIDTH[kind], one)
        out = [("main", record(bytes(payload["main"])))]
        out += [("record %d" % n, record(bytes(payload[n]))) for n in range(2, 10) if n in payload]
        n_atoms = self.atom_count
        for triple in (1, 2, 3):
            if triple == 2 and 3008 not in places:
                continue
            if triple == 3 and 3009 not in places:
                continue
            if triple not in triples:
                continue
            coordinates = triples[triple]
            assert len(coordinates) == 3 * n_atoms
            kind = F64 if triple == 3 else coordinate_kind(self.version)
            for axis in range(3):
                axis_values = coordinates[axis::3]
                out.append(("triple %d axis %d" % (triple, axis),
                            record(struct.pack(">%d%s" % (len(axis_values), kind), *axis_values))))
        assert 1 in triples
        return out

    def build(self):
        """The file's bytes, its header size and each frame's (offset, size)."""
        data = b"".join(part for _, part in self.header_records())
        header_size = len(data)
        frames = []
        for items, triples in self.frames:
            part = b"".join(p for _, p in self.frame_records(items, triples))
            frames.append((len(data), len(part)))
            data += part
        return data, header_size, frames


# Manifests ----------------------------------------------------------------------------------

def number(value):
    return repr(float(value)) if isinstance(value, float) else str(value)


class Manifest:
    def __init__(self, description):
        self.lines = ["# " + line for line in description.strip().splitlines()]

    def add(self, *words):
        self.lines.append(" ".join(number(w) for w in words))

    def comment(self, text):
        self.lines.append("# " + text)

    def get(self, item, capacity, status, count="-", values=()):
        self.add("get", item, capacity, status, count, *values)

    def text(self, item, buffers, width, status, count="-", lines=()):
        for line in lines:
            assert b"|" not in line
        texts = "|" + "|".join(line.decode("latin-1") for line in lines) + "|" if lines else ""
        self.lines.append(" ".join(str(w) for w in ("text", item, buffers, width, status, count))
                          + (" " + texts if texts else ""))

    def render(self):
        return "\n".join(self.lines) + "\n"


def normalised_word(version, word):
    if word != 0 and version < 2000:
        return 3
    return word


def describe_header(m, trj, header_size):
    """What every reader finds in the header of a file that reads."""
    v = trj.version
    m.add("start", header_size)
    sizes, _ = trj.layout()
    m.add("records", sizes["main"], *(sizes[n] for n in range(2, 10)))
    m.get(2001, 1, 0, 1, [v])
    m.get(2017, 20, 0, 20, trj.control)
    titles = trj.titles if v >= 311 else [[], []]
    m.get(2002, 1, 0, 1, [len(titles[0])])
    m.get(2003, 1, 0, 1, [len(titles[1])])
    word = trj.flags[2018] if v >= 151 else 0
    m.get(2018, 1, 0, 1, [normalised_word(v, word)])
    for item in range(3001, 3008):
        present = v >= 300 or (v >= 151 and item <= 3004)
        m.get(item, 1, 0, 1, [1 if present and trj.flags[item] != 0 else 0])
    n = trj.atom_count
    m.get(2007, 1, 0, 1, [n])
    if v < 200:
        m.get(2004, 1, 0, 1, [1])
        m.get(2005, 1, 50512, 1)
        m.get(2006, 1, 50512, 1)
        m.get(2020, 1, 0, 1, [trj.old_system[0]])
        m.get(2008, max(n, 1), 0, n, list(range(n)))
        m.text(4004, 1, 8, 0, 1, [b" " * 8])
    else:
        first, second, names = trj.molecules
        m.get(2004, 1, 0, 1, [len(first)])
        m.get(2005, max(len(first), 1), 0, len(first), first)
        m.get(2006, max(len(second), 1), 0, len(second), second)
        m.get(2020, 1, 0, 1, [sum(second)])
        m.get(2008, max(n, 1), 0, n, trj.atoms)
        m.text(4004, max(len(names), 1), 8, 0, len(names), names)
    m.text(4001, 1, 256, 0, 1, [trj.hdr])
    for item, lines in ((4002, titles[0]), (4003, titles[1])):
        m.text(item, max(len(lines), 1), 80, 0, len(lines), [line.ljust(80) for line in lines])
    for item, length_item, text in ((4005, 2009, trj.strings[0]), (4006, 2010, trj.strings[1])):
        m.get(length_item, 1, 0, 1, [len(text)])
        m.text(item, 1, 256, 0, 1, [text])


def describe_frame(m, trj, k, items, triples, offset, size):
    """A frame read in order: its place and size, and every item it was written with."""
    _, places = trj.layout()
    m.add("goto", k, 0, offset, size)
    m.get(2019, 1, 0, 1, [k])
    for item, value in sorted(items.items()):
        _, _, kind = places[item]
        if item >= 3000:
            m.get(item, 1, 0, 1, [value])
        elif item >= 2000:
            m.get(item, 1, 0, 1, [value])
        elif item in SIX_VALUE_ITEMS:
            m.get(item, 6, 0, 6, [stored(kind, x) for x in value])
        else:
            m.get(item, 1, 0, 1, [stored(kind, value)])
    n = trj.atom_count
    m.get(3008, 1, 0, 1, [1 if 2 in triples and 3008 in places else 0])
    m.get(3009, 1, 0, 1, [1 if 3 in triples and 3009 in places else 0])
    first_kind = coordinate_kind(trj.version)
    m.get(1071, max(3 * n, 1), 0, 3 * n, [stored(first_kind, x) for x in triples[1]])
    if 2 in triples and 3008 in places:
        m.get(1072, max(3 * n, 1), 0, 3 * n, [stored(first_kind, x) for x in triples[2]])
    else:
        m.get(1072, max(3 * n, 1), 50512, 3 * n)
    if 3 in triples and 3009 in places:
        m.get(1073, max(3 * n, 1), 0, 3 * n, triples[3])
    else:
        m.get(1073, max(3 * n, 1), 50512, 3 * n)


def describe_reading(m, trj, data, header_size, frames, count):
    m.add("open", 0)
    m.add("count", count)
    describe_header(m, trj, header_size)
    m.get(1001, 1, 50517)
    for k, ((items, triples), (offset, size)) in enumerate(zip(trj.frames, frames), start=1):
        describe_frame(m, trj, k, items, triples, offset, size)
    m.add("goto", len(frames) + 1, 50519)
    m.add("tell", header_size)
    m.get(2019, 1, 0, 1, [0])
    m.get(1001, 1, 50517)
    m.get(2021, 1, 0, 1, [len(frames)])


def equal_sizes(frames):
    return len({size for _, size in frames}) <= 1


def opening_count(frames, data, header_size):
    """The count a reader takes from the file size and the first frame."""
    if not frames:
        return 0
    first = frames[0][1]
    rest = len(data) - header_size
    return rest // first if rest % first == 0 else -1


# The fixtures -------------------------------------------------------------------------------

def coordinates(n, base):
    return [base + 0.25 * i for i in range(3 * n)]


def search_frames(trj, count, n):
    """Frames of a search: distinct step, Rwp, temperature and energy."""
    for k in range(1, count + 1):
        items = {2011: 100 * k, 1001: 500.0 - 12.5 * k, 1032: -1250.0 + 0.125 * k}
        if trj.version >= 3000:
            items[1103] = 0.5 / k
        trj.add_frame(items, {1: coordinates(n, float(k))})


def fixture_search(name, count):
    trj = Trajectory(3000, atoms=[0, 1, 2])
    search_frames(trj, count, 3)
    return trj, "Version 3000, every flag 0, %d frames of three atoms: step, Rwp (1103),\n" \
                "temperature (1001) and energy (1032) differ from frame to frame." % count


def every_record_items(version):
    """An item of each kind in every record that a version-3000 layout can hold."""
    return {
        1000: 1.5, 2011: 7, 1016: 2.25, 1103: 0.125, 1035: -3.0, 2012: 12, 2013: 13, 2014: 14,
        2015: 15, 1036: 36.5, 1047: 47.5, 1052: 52.5, 1053: 53.5, 1054: 54.5, 1055: 55.5,
        1056: 56.5, 1057: 57.5, 1058: [58.0, 58.25, 58.5, 58.75, 59.0, 59.25],
        1059: [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], 1060: 60.5, 1061: 61.5,
        1062: [-1.0, -2.0, -3.0, -4.0, -5.0, -6.0], 2016: 16, 1063: [0.5, 1.5, 2.5, 3.5, 4.5, 5.5],
        1064: 64.5, 1065: [6.5, 7.5, 8.5, 9.5, 10.5, 11.5], 1066: 66.5, 1067: 67.5, 1068: 68.5,
        1069: 69.5, 1070: 70.5, 1076: 76.5, 1082: 82.5,
    }


def fixture_all_flags():
    trj = Trajectory(3000, flag_word=1, switches={3001: 1, 3002: 1, 3003: 1, 3004: 1, 3006: 1,
                                                  3007: 1}, atoms=[0, 1])
    for k in (1, 2):
        items = every_record_items(3000)
        items[2011] = k
        items[1001] = 300.0 + k
        trj.add_frame(items, {1: coordinates(2, k * 10.0)})
    return trj, "Version 3000, every flag 1 but 3005: records 4 to 9 but not 3, an item in each."


def fixture_record_three():
    trj = Trajectory(3000, switches={3002: 1, 3005: 1}, atoms=[0, 1])
    for k in (1, 2):
        trj.add_frame({2011: k, 1048: 48.5 * k, 1049: 49.5, 1050: 50.5, 1051: 51.5 * k},
                      {1: coordinates(2, float(k))})
    return trj, "Version 3000 with switches 3002 and 3005: record 3 (32 bytes) and no record 4."


def fixture_third_triple():
    trj = Trajectory(3000, atoms=[0, 1])
    for k in (1, 2, 3):
        trj.add_frame({2011: k, 1103: 0.25 * k},
                      {1: coordinates(2, float(k)), 3: coordinates(2, -float(k))})
    return trj, "Version 3000, three frames that each carry a third coordinate triple."


def fixture_mixed():
    trj = Trajectory(3000, atoms=[0, 1, 2])
    for k in (1, 2, 3):
        triples = {1: coordinates(3, float(k))}
        if k == 2:
            triples[2] = coordinates(3, 100.0)
        trj.add_frame({2011: k, 1001: 10.0 * k}, triples)
    return trj, "Version 3000 whose frame 2 alone carries a second coordinate triple: frames of\n" \
                "two sizes, so the count is not known at opening."


def fixture_v2010():
    trj = Trajectory(2010, atoms=[0, 1])
    for k in (1, 2):
        trj.add_frame({2011: k, 1001: 100.0 * k, 1035: 35.5, 2012: 1, 2013: 2, 2014: 4, 2015: 5},
                      {1: coordinates(2, float(k)), 2: coordinates(2, 50.0), 3: coordinates(2, 9.0)})
    return trj, "Version 2010: main record of 492 bytes, no item 1103, 3008 at +476 and 3009 at\n" \
                "+480; both frames carry a second and a third triple."


def fixture_title_extra():
    trj = Trajectory(3000, titles=([b"Quellan run of cimetidine", b"second title line"],
                                   [b"Search settings"]),
                     title_extra=(b"13 extra bytes", b"\x00\x01\x02"), atoms=[0, 1, 2],
                     molecules=([5], [4], [b"CIMETIDI"]),
                     strings=(b"first string", b"second string of the run"))
    search_frames(trj, 2, 3)
    return trj, "Version 3000 whose title records hold bytes after their lines (14 and 3), and\n" \
                "whose molecule's first array (5) is not N (3)."


def fixture_header_only():
    trj = Trajectory(3000, hdr=b"    ", atoms=[0, 1, 2])
    return trj, "Version 3000, HDR field of four blanks, a header and no frame."


def fixture_no_atoms():
    trj = Trajectory(3000, atoms=[])
    search_frames(trj, 2, 0)
    return trj, "Version 3000 with N = 0: three empty coordinate records per frame."


def fixture_two_molecules():
    trj = Trajectory(3000, atoms=[0, 1, 2, 3], strings=(b"two molecules", b""),
                     molecules=([2, 2], [1, 1], [b"WATER   ", b"ETHANOL "]))
    search_frames(trj, 2, 4)
    return trj, "Version 3000 with two molecules (M = 2) of two atoms each."


def fixture_written():
    trj = Trajectory(3000, hdr=b"    ", atoms=[2, 0, 1], molecules=([3], [0], [b" " * 8]))
    first = {1000: 0.5, 1001: 300.0, 1032: -12.5, 2011: 10}
    trj.add_frame(first, {1: coordinates(3, 1.0)})
    second = dict(first)
    second[1001] = 290.0
    trj.add_frame(second, {1: coordinates(3, 1.0)})
    return trj, "What the library's writer makes of: mode 200, atom list 2 0 1, item 1071 with\n" \
                "nine values, items 1000, 1001, 1032 and 2011, a frame, item 1001 changed, a\n" \
                "frame."


def old_items(version, k):
    """Items of the main record of older layouts, float32 where the table says so."""
    items = {1000: 0.5 * k, 2011: k, 1001: 301.25, 1005: 5.5, 1006: 6.125, 1014: 14.5,
             1074: 74.5, 1015: 15.5, 1017: 17.5, 1027: 27.5, 1075: 75.5, 1028: 28.5, 1030: 30.5,
             1032: -32.25 * k, 1034: 34.5, 1033: 33.5, 1035: 35.5, 2012: 12}
    if version >= 2002:
        items.update({2013: 13, 2014: 14, 2015: 15})
    if version >= 2011:
        items.update({1016: 16.5, 1083: 83.5, 1102: 102.5})
    return items


def version_fixture(version, flag_word=0, switches=(), record_items=(), second_in=(), third_in=(),
                    titles=((), ())):
    kwargs = {}
    if version < 200:
        kwargs["old_system"] = (7, 2, 11, 12)
    else:
        kwargs["atoms"] = [0, 1]
        kwargs["molecules"] = ([2], [9], [b"CIMETID "])
    trj = Trajectory(version, flag_word=flag_word, switches=switches, titles=titles, **kwargs)
    for k in (1, 2):
        items = old_items(version, k)
        items.update(record_items)
        triples = {1: coordinates(2, float(k))}
        if k in second_in:
            triples[2] = coordinates(2, 40.0)
        if k in third_in:
            triples[3] = coordinates(2, -40.0)
        trj.add_frame(items, triples)
    return trj


SIX = [1.0, 1.5, 2.0, 2.5, 3.0, 3.5]


def version_fixtures():
    """One small file per older version, with items at their places in that version."""
    r4_low = {1052: 52.5, 1053: 53.5, 1054: 54.5}
    r4 = {**r4_low, 1055: 55.5}
    r9 = {1076: 76.5, 1082: 82.5}
    out = []

    def add(version, description, absent=(), **kwargs):
        name = "v%d" % version if version >= 0 else "v_negative"
        out.append((name, version_fixture(version, **kwargs), description, absent))

    add(150, "No flag record and no record 2: main record (272) and float32 coordinates.",
        absent=[(1036, 1), (1042, 1), (1016, 1), (2013, 1)])
    add(-7, "A negative version reads as the oldest layout: as version 150.",
        absent=[(1042, 1), (2013, 1)])
    add(152, "Flag record of five integers, no record 2; 2018 stored as 1 (reads 3), 3001\n"
        "stored as 5 (reads 1); records 4 (20), 5 (20), 6 (52) and 9.",
        flag_word=1, switches={3001: 5, 3002: 1, 3003: 1, 3004: 1},
        record_items={**r4_low, 1057: 57.5, 2016: 16, 1065: SIX, **r9},
        absent=[(1042, 1), (1055, 1), (1058, 6), (1066, 1), (1063, 6)])
    add(155, "Record 2 of 48 bytes (items 1042 to 1047); 2018 stored as 2 (reads 3), record 6.",
        flag_word=2, record_items={1042: 42.5, 1047: 47.5, 2016: 6, 1065: SIX},
        absent=[(1036, 1), (1066, 1)])
    add(210, "Molecule and atom records; 3003 set: record 5 of 20 bytes; record 6 of 60 bytes\n"
        "(item 1066, as for 210).",
        flag_word=1, switches={3003: 1},
        record_items={1042: 42.5, 1057: 57.5, 2016: 21, 1065: SIX, 1066: 66.5},
        absent=[(1058, 6)])
    add(219, "3003 set and 2018 0: record 5 (20 bytes), no record 6.", switches={3003: 1},
        record_items={1057: 57.5}, absent=[(1058, 6), (2016, 1)])
    add(220, "2018 set and 3003 0: record 5 of 56 bytes with float32 items 1058 and 1059,\n"
        "record 6 of 52 bytes.",
        flag_word=1, record_items={1057: 57.5, 1058: SIX, 1059: [-x for x in SIX], 2016: 22,
                                   1065: SIX},
        absent=[(1066, 1), (1056, 1)])
    add(300, "Flag record of eight integers: records 3 (24), 5 (56), 6 (60), 7 (20) and 8 (4).",
        flag_word=1, switches={3002: 1, 3005: 1, 3006: 1, 3007: 1},
        record_items={1048: 48.5, 1049: 49.5, 1050: 50.5, 1051: 51.5, 1057: 57.5, 1058: SIX,
                      2016: 30, 1065: SIX, 1066: 66.5, 1067: 67.5, 1068: 68.5, 1069: 69.5,
                      1070: 70.5},
        absent=[(1052, 1)])
    add(311, "Title records; record 4 of 24 bytes (3002 set, 3005 0).",
        switches={3002: 1}, record_items=r4,
        titles=([b"a title of version 311"], [b"first of two", b"second of two"]))
    add(2000, "Main record of 272 bytes, record 2 of 96, record 5 of 128, record 6 of 116;\n"
        "2018 stored as 1 stays 1.",
        flag_word=1,
        record_items={1036: 36.5, 1047: 47.5, 1056: 56.5, 1057: 57.5, 1058: SIX, 1059: SIX,
                      1060: 60.5, 1061: 61.5, 1062: SIX, 2016: 20, 1063: SIX, 1064: 64.5,
                      1065: SIX, 1066: 66.5})
    add(2001, "Main record of 272 bytes: no item 3008, so no second triple; records 3 (24) and\n"
        "8 (4).",
        switches={3002: 1, 3005: 1, 3007: 1},
        record_items={1048: 48.5, 1050: 50.5, 1051: 51.5, 1070: 70.5},
        absent=[(2013, 1), (2015, 1)])
    add(2002, "Main record of 492 bytes (3008 at +300); frame 2 carries a float32 second\n"
        "triple; record 5 of 56 bytes, record 6 of 116.",
        flag_word=3, second_in=(2,),
        record_items={1057: 57.5, 1058: SIX, 1059: SIX, 2016: 2, 1063: SIX},
        absent=[(1056, 1), (1062, 6), (1016, 1)])
    add(2009, "Main record of 492 bytes; records 3 (24), 5 (56), 6 (116), 7 (20) and 8 (4).",
        flag_word=1, switches={3002: 1, 3005: 1, 3006: 1, 3007: 1},
        record_items={1048: 48.5, 1051: 51.5, 1057: 57.5, 1058: SIX, 2016: 9, 1066: 66.5,
                      1067: 67.5, 1069: 69.5, 1070: 70.5})
    add(2500, "Read with the places of version 3000 (main record of 500 bytes) but without\n"
        "item 1103; frame 1 carries a third triple; records 4 (32), 5 (176), 6 (116).",
        flag_word=1, switches={3002: 1}, third_in=(1,),
        record_items={**r4, 1056: 56.5, 1062: SIX, 2016: 25, 1063: SIX},
        absent=[(1103, 1)])
    return out


def good_fixtures():
    out = [
        ("v3000_five_frames",) + fixture_search("five", 5),
        ("v3000_ten_frames",) + fixture_search("ten", 10),
        ("v3000_all_flags_but_3005",) + fixture_all_flags(),
        ("v3000_record_three",) + fixture_record_three(),
        ("v3000_third_triple",) + fixture_third_triple(),
        ("v3000_frame_2_second_triple",) + fixture_mixed(),
        ("v2010_two_frames",) + fixture_v2010(),
        ("v3000_title_extra_bytes",) + fixture_title_extra(),
        ("v3000_header_only",) + fixture_header_only(),
        ("v3000_no_atoms",) + fixture_no_atoms(),
        ("v3000_two_molecules",) + fixture_two_molecules(),
        ("v3000_written_two_frames",) + fixture_written(),
    ]
    return [(name, trj, description, []) for name, trj, description in out]


def analysis_frames(trj, steps):
    """Frames of a search for the analysis: the steps given, Rwp falling within each run of
    rising steps, the temperature falling frame after frame and an energy (all exact binary
    fractions, so that a test can compute them alike)."""
    cycle = 0
    previous = None
    for frame, step in enumerate(steps, start=1):
        if previous is not None and step < previous:
            cycle += 1
        previous = step
        trj.add_frame({2011: step, 1103: (2048 - 8 * step - 256 * cycle) / 4096,
                       1001: 1000 - 2.5 * (frame - 1), 1032: -1000 - 0.25 * frame}, {1: []})


def analysis_fixtures():
    """Trajectories of searches as the trajectory analysis charts them (N = 0)."""
    out = []

    def add(name, description, steps, hdr=b"QPTR"):
        trj = Trajectory(3000, hdr=hdr, atoms=[])
        analysis_frames(trj, steps)
        out.append((name, trj, description, []))

    add("analysis_two_cycles", "Two cycles of steps 1 to 100: Rwp falls within each cycle, the\n"
        "temperature frame after frame.", list(range(1, 101)) * 2)
    add("analysis_repeated_steps", "Steps 1 2 2 3 1 1 2: two cycles, equal steps in a row within\n"
        "each.", [1, 2, 2, 3, 1, 1, 2])
    add("analysis_hundred_cycles", "A hundred cycles of two steps (1 2 1 2 ...).", [1, 2] * 100)
    add("analysis_no_frames", "A search's header (HDR \"QPTR\") and no frame.", [])
    add("analysis_hdr_qptx", "HDR \"QPTX\": no file of a structure-solution run; two frames.",
        [1, 2], hdr=b"QPTX")
    return out


def write_good(folder, name, trj, description, absent):
    data, header_size, frames = trj.build()
    m = Manifest(description)
    describe_reading(m, trj, data, header_size, frames, opening_count(frames, data, header_size))
    if absent:
        m.comment("items the layout does not hold, asked while the last frame is current")
        m.add("goto", len(frames), 0)
        for item, capacity in absent:
            m.get(item, capacity, 50512, 6 if capacity == 6 else 1)
    save(folder, name, data, m)


# Damaged files ------------------------------------------------------------------------------

def offsets(parts):
    """Offset of each named part."""
    out, at = {}, 0
    for name, part in parts:
        out[name] = (at, len(part))
        at += len(part)
    return out


def patch(data, offset, value):
    return data[:offset] + i32(value) + data[offset + 4:]


def damaged_fixtures():
    out = []
    base = Trajectory(3000, titles=([b"one title line"], []), atoms=[0, 1, 2],
                      strings=(b"text", b""))
    search_frames(base, 5, 3)
    data, header_size, frames = base.build()
    at = offsets(base.header_records())

    def refused(name, description, damaged):
        m = Manifest(description)
        m.add("open", 50503)
        out.append((name, damaged, m))

    refused("damaged_cut_in_header", "A file cut inside its header (in the molecule record).",
            data[:at["molecules"][0] + 10])
    title, _ = at["title 1"]
    refused("damaged_title_count_negative", "Title record 1 with n = -1.",
            patch(data, title + 4, -1))
    n = 20000000
    refused("damaged_title_count_oversized",
            "Title record 1 with n = 20000000 and a length of 4 + 80n, far beyond the file.",
            patch(patch(data, title, 4 + 80 * n), title + 4, n))
    refused("damaged_title_shorter_than_lines",
            "Title record 1 says two lines but is only 84 bytes long (4 + 80 x 1).",
            patch(data, title + 4, 2))
    molecules, _ = at["molecules"]
    refused("damaged_molecule_count_negative", "Molecule record with M = -1.",
            patch(data, molecules + 4, -1))
    m_count = 100000000
    refused("damaged_molecule_count_oversized",
            "Molecule record with M = 100000000 and a length of 4 + 16M, beyond the file.",
            patch(patch(data, molecules, 4 + 16 * m_count), molecules + 4, m_count))
    refused("damaged_molecule_count_beyond_record",
            "Molecule record whose M (5) needs more bytes than its length (20) gives.",
            patch(data, molecules + 4, 5))
    atoms, _ = at["atoms"]
    refused("damaged_atom_count_negative", "Atom record with N = -1.", patch(data, atoms + 4, -1))
    n_count = 400000000
    refused("damaged_atom_count_oversized",
            "Atom record with N = 400000000 and a length of 4 + 4N, beyond the file.",
            patch(patch(data, atoms, 4 + 4 * n_count), atoms + 4, n_count))
    string, _ = at["string 1"]
    refused("damaged_string_length_negative", "String record 1 with L = -1.",
            patch(data, string + 4, -1))
    refused("damaged_string_length_oversized",
            "String record 1 with L = 1600000000 and a length of 4 + L, beyond the file.",
            patch(patch(data, string, 4 + 1600000000), string + 4, 1600000000))

    # Two molecules whose second arrays sum beyond 32 bits.
    wide = Trajectory(3000, atoms=[0, 1], molecules=([1, 1], [2 ** 31 - 1, 1], [b"A" * 8, b"B" * 8]))
    search_frames(wide, 1, 2)
    refused("damaged_molecule_sum_beyond_32_bits",
            "Two molecules whose second array (2147483647 and 1) sums beyond 32 bits.",
            wide.build()[0])

    def readable(name, description, damaged, script):
        m = Manifest(description)
        script(m)
        out.append((name, damaged, m))

    def reads_normally(m, trj=base, file_data=data):
        _, hs, fr = trj.build()
        describe_reading(m, trj, file_data, hs, fr, opening_count(fr, file_data, hs))

    readable("damaged_record_1_length_83",
             "Record 1 whose leading length reads 83: it is never read, the file reads normally.",
             patch(data, 0, 83), reads_normally)
    flags_end = at["flags"][0] + at["flags"][1] - 4
    first_main_end = frames[0][0] + 4 + 500
    readable("damaged_trailing_lengths",
             "The flag record's trailing length reads 99 and frame 1's main record's trailing\n"
             "length reads 7: trailing lengths are not compared, the file reads normally.",
             patch(patch(data, flags_end, 99), first_main_end, 7), reads_normally)

    def first_record_400(m):
        m.add("open", 0)
        m.add("count", 0)
        m.add("goto", 1, 50510)
        m.get(2019, 1, 0, 1, [0])
        m.get(2021, 1, 0, 1, [0])

    readable("damaged_first_record_400",
             "Frame 1's main record has a leading length of 400: a record of the wrong length,\n"
             "status 1 (50510), not the end of the file.",
             patch(data, frames[0][0], 400), first_record_400)

    def cut_in_frame_3(m):
        m.add("open", 0)
        m.add("count", -1)
        for k in (1, 2):
            m.add("goto", k, 0, frames[k - 1][0], frames[k - 1][1])
        m.add("goto", 3, 50519)
        m.add("tell", header_size)
        m.get(2019, 1, 0, 1, [0])
        m.get(2021, 1, 0, 1, [2])
        m.add("goto", 1, 0, frames[0][0], frames[0][1])

    readable("damaged_cut_in_frame_3", "Five frames, the file cut inside frame 3 (a search that is "
             "still writing).", data[:frames[2][0] + 600], cut_in_frame_3)

    def frame_3_length(m):
        m.add("open", 0)
        m.add("count", 5)
        m.add("goto", 1, 0, frames[0][0], frames[0][1])
        m.add("goto", 2, 0, frames[1][0], frames[1][1])
        m.add("goto", 3, 50510)
        m.get(2019, 1, 0, 1, [2])
        m.get(2011, 1, 0, 1, [200])
        m.add("goto", 4, 50509)
        m.get(2019, 1, 0, 1, [2])
        m.get(2011, 1, 0, 1, [200])
        m.get(1001, 1, 0, 1, [475.0])
        m.get(2021, 1, 0, 1, [5])

    record_2_of_3 = frames[2][0] + 8 + 500
    readable("damaged_frame_3_length",
             "Five equal frames, frame 3's record 2 with a leading length of 95 (the file's size\n"
             "is still right): the count at opening is 5, frame 3 gives 50510 and a frame past\n"
             "it 50509, while frame 2 stays current.",
             patch(data, record_2_of_3, 95), frame_3_length)

    mixed = Trajectory(3000, atoms=[0, 1, 2])
    for k in (1, 2, 3, 4, 5):
        triples = {1: coordinates(3, float(k))}
        if k == 2:
            triples[2] = coordinates(3, 100.0)
        mixed.add_frame({2011: k, 1001: 10.0 * k}, triples)
    mixed_data, mixed_header, mixed_frames = mixed.build()

    def mixed_frame_4(m):
        m.add("open", 0)
        m.add("count", -1)
        m.get(2021, 1, 0, 1, [3])
        m.get(2019, 1, 0, 1, [0])
        m.get(1001, 1, 50517)
        m.add("tell", mixed_header)
        for k in (1, 2, 3):
            m.add("goto", k, 0, mixed_frames[k - 1][0], mixed_frames[k - 1][1])
        m.add("goto", 4, 50510)
        m.get(2019, 1, 0, 1, [3])
        m.get(2021, 1, 0, 1, [3])

    readable("damaged_mixed_frame_4_length",
             "Five frames, frame 2 alone with a second triple, frame 4's main record with a\n"
             "leading length of 499: item 2021 counts three frames and keeps current frame 0.",
             patch(mixed_data, mixed_frames[3][0], 499), mixed_frame_4)

    huge = 2 ** 31 - 1
    old = Trajectory(150, old_system=(5, huge, 0, 0))
    old_data = b"".join(part for _, part in old.header_records())

    def old_no_frames(m):
        m.add("open", 0)
        m.add("count", 0)
        m.get(2007, 1, 0, 1, [huge])
        m.get(2004, 1, 0, 1, [1])
        m.get(2008, 10, 50511, huge)
        m.add("goto", 1, 50519)
        m.add("goto", 1, 50519)

    readable("damaged_old_atom_count_no_frames",
             "Version 150 whose old-system record says N = 2147483647, and no frame: the count\n"
             "sizes nothing.", old_data, old_no_frames)

    small = Trajectory(150, old_system=(5, 3, 0, 0))
    search_frames(small, 2, 3)
    small_data, small_header, _ = small.build()
    old_short = patch(small_data, b"".join(p for _, p in small.header_records()).index(
        i32(5, 3, 0, 0)) + 4, huge)

    def old_short_frames(m):
        m.add("open", 0)
        m.add("count", 0)
        m.get(2007, 1, 0, 1, [huge])
        m.add("goto", 1, 50510)
        m.add("goto", 2, 50509)

    readable("damaged_old_atom_count_short_frames",
             "Version 150 whose old-system record says N = 2147483647, followed by two frames of\n"
             "three atoms: their coordinate records are far shorter than N values.",
             old_short, old_short_frames)
    return out


def save(folder, name, data, manifest):
    (folder / (name + ".trj")).write_bytes(data)
    (folder / (name + ".manifest")).write_text(manifest.render())


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = pathlib.Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, trj, description, absent in good_fixtures():
        write_good(folder, name, trj, description, absent)
    for name, trj, description, absent in version_fixtures():
        write_good(folder, name, trj, description, absent)
    for name, trj, description, absent in analysis_fixtures():
        write_good(folder, name, trj, description, absent)
    for name, data, manifest in damaged_fixtures():
        save(folder, name, data, manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
