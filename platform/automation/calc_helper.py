#!/usr/bin/python3
# Drives a headless LibreOffice Calc for the automation layer (platAutomation).
#
# The library starts this script with /usr/bin/python3 (the interpreter python3-uno is built
# for) and talks to it over stdin/stdout in frames: a 4-byte little-endian length, then a
# sequence of typed values (see read_value). A request is [verb, args...]; the answer is
# [True, result] or [False, reason]. The first frame the script sends says whether the office
# started: [True, office process group] or [False, why not].
#
# The office runs in a process group of its own, with its own profile and HOME in a temporary
# folder, so it neither touches nor waits for the user's own office, and it is killed as a group
# when it does not end by itself.

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import uuid

T_EMPTY, T_BOOL, T_INT, T_DOUBLE, T_STRING, T_ARRAY = range(6)

_in = sys.stdin.buffer
_out = sys.stdout.buffer
# Nothing else may write to the frame channel.
sys.stdout = sys.stderr


class Failure(Exception):
    pass


def read_exact(n):
    data = bytearray()
    while len(data) < n:
        chunk = _in.read(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return bytes(data)


def decode(buf):
    values = []
    pos = 0
    end = len(buf)
    unpack_from = struct.unpack_from

    def one(pos):
        tag = buf[pos]
        pos += 1
        if tag == T_EMPTY:
            return None, pos
        if tag == T_BOOL:
            return buf[pos] != 0, pos + 1
        if tag == T_INT:
            return unpack_from("<i", buf, pos)[0], pos + 4
        if tag == T_DOUBLE:
            return unpack_from("<d", buf, pos)[0], pos + 8
        if tag == T_STRING:
            n = unpack_from("<I", buf, pos)[0]
            pos += 4
            return buf[pos:pos + n].decode("utf-8"), pos + n
        if tag == T_ARRAY:
            rows, cols = unpack_from("<II", buf, pos)
            pos += 8
            out = []
            for _ in range(rows):
                row = []
                for _ in range(cols):
                    v, pos = one(pos)
                    row.append(v)
                out.append(row)
            return out, pos
        raise Failure("bad value tag %d" % tag)

    while pos < end:
        v, pos = one(pos)
        values.append(v)
    return values


def encode_value(v, parts):
    if v is None:
        parts.append(bytes([T_EMPTY]))
    elif isinstance(v, bool):
        parts.append(bytes([T_BOOL, 1 if v else 0]))
    elif isinstance(v, int) and -2**31 <= v < 2**31:
        parts.append(struct.pack("<Bi", T_INT, v))
    elif isinstance(v, (int, float)):
        parts.append(struct.pack("<Bd", T_DOUBLE, float(v)))
    elif isinstance(v, str):
        b = v.encode("utf-8")
        parts.append(struct.pack("<BI", T_STRING, len(b)))
        parts.append(b)
    elif isinstance(v, (list, tuple)):
        rows = len(v)
        cols = len(v[0]) if rows else 0
        parts.append(struct.pack("<BII", T_ARRAY, rows, cols))
        for row in v:
            for x in row:
                encode_value(x, parts)
    else:
        raise Failure("cannot send a value of type %s" % type(v).__name__)


def send(*values):
    parts = []
    for v in values:
        encode_value(v, parts)
    payload = b"".join(parts)
    _out.write(struct.pack("<I", len(payload)) + payload)
    _out.flush()


def find_soffice():
    for candidate in (shutil.which("soffice"), "/usr/lib/libreoffice/program/soffice"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


class Office:
    def __init__(self):
        self.proc = None
        self.folder = None
        self.desktop = None
        self.docs = {}
        self.next_handle = 1
        self.pages = {}
        self.sheets = {}
        self.ranges = {}

    # ------------------------------------------------------------ start and stop
    def start(self):
        try:
            import uno  # noqa: F401
        except ImportError as e:
            raise Failure("python3-uno is not installed (%s)" % e)
        soffice = find_soffice()
        if soffice is None:
            raise Failure("soffice was not found (LibreOffice Calc is not installed)")
        import uno
        self.folder = tempfile.mkdtemp(prefix="kvcalc-")
        profile = uno.systemPathToFileUrl(os.path.join(self.folder, "profile"))
        pipe = "kvcalc_%d_%s" % (os.getpid(), uuid.uuid4().hex)
        env = dict(os.environ)
        env["HOME"] = self.folder
        cmd = [soffice, "--headless", "--invisible", "--norestore", "--nodefault", "--nologo",
               "--nolockcheck", "-env:UserInstallation=" + profile,
               "--accept=pipe,name=%s;urp;" % pipe]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env, cwd=self.folder,
                                     start_new_session=True)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        last = "no answer"
        while True:
            if self.proc.poll() is not None:
                raise Failure("soffice ended with code %d before it accepted a connection"
                              % self.proc.returncode)
            try:
                ctx = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception as e:  # NoConnectException while the office starts
                last = str(e)
            if time.monotonic() > deadline:
                raise Failure("soffice did not accept a connection within 60 s (%s)" % last)
            time.sleep(0.1)
        smgr = ctx.ServiceManager
        self.desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def stop(self):
        for doc in list(self.docs.values()):
            try:
                doc.close(True)
            except Exception:
                pass
        self.docs.clear()
        self.sheets.clear()
        self.ranges.clear()
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:
                pass  # the bridge is torn down as the office ends
            self.desktop = None
        if self.proc is not None:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
            # The launcher may have ended while soffice.bin lives on in the group.
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
            self.proc = None
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    # ------------------------------------------------------------ helpers
    def doc(self, h):
        d = self.docs.get(h)
        if d is None:
            raise Failure("the workbook is closed")
        return d

    def sheet(self, h):
        # Every remote call costs a round trip to the office: the sheet is looked up once.
        s = self.sheets.get(h)
        if s is None:
            s = self.sheets[h] = self.doc(h).Sheets.getByIndex(0)
        return s

    def cells(self, h, r1, c1, r2, c2):
        # A caller mostly works on one range several times in a row (a font's members one by
        # one), so the last ranges are kept.
        key = (h, r1, c1, r2, c2)
        rng = self.ranges.get(key)
        if rng is not None:
            return rng
        try:
            rng = self.sheet(h).getCellRangeByPosition(c1 - 1, r1 - 1, c2 - 1, r2 - 1)
        except Exception as e:
            raise Failure("the range R%dC%d:R%dC%d is outside the sheet (%s)"
                          % (r1, c1, r2, c2, type(e).__name__))
        if len(self.ranges) >= 16:
            self.ranges.clear()
        self.ranges[key] = rng
        return rng

    def page_style(self, h):
        d = self.doc(h)
        name = self.sheet(h).PageStyle
        return d.StyleFamilies.getByName("PageStyles").getByName(name)

    # ------------------------------------------------------------ verbs
    def v_new(self):
        from com.sun.star.beans import PropertyValue
        hidden = PropertyValue()
        hidden.Name = "Hidden"
        hidden.Value = True
        d = self.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
        h = self.next_handle
        self.next_handle += 1
        self.docs[h] = d
        # A new workbook has no page header or footer until one is set.
        ps = self.page_style(h)
        ps.HeaderIsOn = False
        ps.FooterIsOn = False
        self.pages[h] = {"top": ps.TopMargin, "bottom": ps.BottomMargin,
                         "header": 762, "footer": 762,
                         "header_text": "", "footer_text": ""}
        return h

    def v_close(self, h):
        d = self.docs.pop(h, None)
        self.pages.pop(h, None)
        self.sheets.pop(h, None)
        self.ranges.clear()
        if d is not None:
            d.close(True)

    def v_save(self, h, path, filt):
        import uno
        from com.sun.star.beans import PropertyValue
        props = []
        for k, v in (("FilterName", filt), ("Overwrite", True)):
            p = PropertyValue()
            p.Name = k
            p.Value = v
            props.append(p)
        try:
            self.doc(h).storeToURL(uno.systemPathToFileUrl(path), tuple(props))
        except Failure:
            raise
        except Exception as e:
            raise Failure("the workbook could not be saved as %s (%s)" % (path, describe(e)))

    def v_put(self, h, r1, c1, r2, c2, rows):
        data = tuple(tuple("" if v is None else v for v in row) for row in rows)
        self.cells(h, r1, c1, r2, c2).setDataArray(data)

    def v_get(self, h, r1, c1, r2, c2):
        data = self.cells(h, r1, c1, r2, c2).getDataArray()
        return [[None if v == "" else v for v in row] for row in data]

    def v_setp(self, h, r1, c1, r2, c2, name, value):
        rng = self.cells(h, r1, c1, r2, c2)
        if name == "CharPosture":
            import uno
            value = uno.Enum("com.sun.star.awt.FontSlant", "ITALIC" if value else "NONE")
        elif name == "HoriJustify":
            import uno
            value = uno.Enum("com.sun.star.table.CellHoriJustify", value)
        elif name in ("CharHeight", "CharWeight"):
            value = float(value)
        elif name == "CharUnderline":
            import uno
            value = uno.Any("short", int(value))
            uno.invoke(rng, "setPropertyValue", (name, value))
            return
        elif name == "CellBackColor":
            rng.IsCellBackgroundTransparent = value < 0
        elif name not in ("CharFontName", "CharColor"):
            raise Failure("unknown cell property %s" % name)
        rng.setPropertyValue(name, value)

    def v_getp(self, h, r1, c1, r2, c2, name):
        from com.sun.star.beans.PropertyState import AMBIGUOUS_VALUE
        rng = self.cells(h, r1, c1, r2, c2)
        # Only a range of several cells can hold differing values.
        if (r1, c1) != (r2, c2) and rng.getPropertyState(name) == AMBIGUOUS_VALUE:
            return None
        v = rng.getPropertyValue(name)
        if name == "CharPosture":
            return v.value != "NONE"
        if name == "HoriJustify":
            return v.value
        return v

    def v_numfmt(self, h, r1, c1, r2, c2, code):
        from com.sun.star.lang import Locale
        loc = Locale("en", "US", "")
        formats = self.doc(h).NumberFormats
        key = formats.queryKey(code, loc, False)
        if key == -1:
            try:
                key = formats.addNew(code, loc)
            except Exception as e:
                raise Failure("the number format %r is not valid (%s)" % (code, describe(e)))
        self.cells(h, r1, c1, r2, c2).NumberFormat = key

    def v_getnumfmt(self, h, r1, c1, r2, c2):
        from com.sun.star.beans.PropertyState import AMBIGUOUS_VALUE
        rng = self.cells(h, r1, c1, r2, c2)
        if rng.getPropertyState("NumberFormat") == AMBIGUOUS_VALUE:
            return None
        return self.doc(h).NumberFormats.getByKey(rng.NumberFormat).FormatString

    @staticmethod
    def line(width):
        from com.sun.star.table import BorderLine2
        b = BorderLine2()
        if width > 0:
            b.OuterLineWidth = width
            b.LineWidth = width
            b.LineStyle = 0  # SOLID
        return b

    EDGES = {"left": ("LeftBorder", "RightBorder", 0, -1),
             "right": ("RightBorder", "LeftBorder", 0, 1),
             "top": ("TopBorder", "BottomBorder", -1, 0),
             "bottom": ("BottomBorder", "TopBorder", 1, 0)}

    def v_borders(self, h, r1, c1, r2, c2, width):
        rng = self.cells(h, r1, c1, r2, c2)
        b = self.line(width)
        for prop in ("LeftBorder", "RightBorder", "TopBorder", "BottomBorder"):
            rng.setPropertyValue(prop, b)

    def v_edge(self, h, r1, c1, r2, c2, edge, width):
        prop, facing, dr, dc = self.EDGES[edge]
        # The cells on the edge of the range, and the row or column of cells beyond it.
        if edge == "left":
            near, beyond = (r1, c1, r2, c1), (r1, c1 - 1, r2, c1 - 1)
        elif edge == "right":
            near, beyond = (r1, c2, r2, c2), (r1, c2 + 1, r2, c2 + 1)
        elif edge == "top":
            near, beyond = (r1, c1, r1, c2), (r1 - 1, c1, r1 - 1, c2)
        else:
            near, beyond = (r2, c1, r2, c2), (r2 + 1, c1, r2 + 1, c2)
        self.cells(h, *near).setPropertyValue(prop, self.line(width))
        # A cell's edge is one line on the sheet: the neighbour's facing border draws it too.
        if width == 0 and beyond[0] >= 1 and beyond[1] >= 1:
            try:
                other = self.sheet(h).getCellRangeByPosition(
                    beyond[1] - 1, beyond[0] - 1, beyond[3] - 1, beyond[2] - 1)
            except Exception:
                return  # past the last row or column
            other.setPropertyValue(facing, self.line(0))

    def v_getedge(self, h, r1, c1, r2, c2, edge):
        prop = self.EDGES[edge][0]
        b = self.cells(h, r1, c1, r2, c2).getPropertyValue(prop)
        return max(b.OuterLineWidth, b.LineWidth) if b is not None else 0

    def v_merge(self, h, r1, c1, r2, c2):
        self.cells(h, r1, c1, r2, c2).merge(True)

    def apply_vertical(self, h):
        ps = self.page_style(h)
        st = self.pages[h]
        for on, margin, body, side in (("HeaderIsOn", "header", "top", "Header"),
                                       ("FooterIsOn", "footer", "bottom", "Footer")):
            edge = "TopMargin" if side == "Header" else "BottomMargin"
            if getattr(ps, on):
                # Calc measures the page margin to the header and the header's height up to
                # the body; the spreadsheet model measures both from the paper's edge.
                height = max(st[body] - st[margin], 100)
                ps.setPropertyValue(edge, max(st[margin], 0))
                ps.setPropertyValue(side + "IsDynamicHeight", False)
                ps.setPropertyValue(side + "BodyDistance", min(250, height // 2))
                ps.setPropertyValue(side + "Height", height)
            else:
                ps.setPropertyValue(edge, max(st[body], 0))

    def set_text(self, h, side, text):
        ps = self.page_style(h)
        on = text != ""
        ps.setPropertyValue(side + "IsOn", on)
        if on:
            ps.setPropertyValue(side + "IsShared", True)
            content = ps.getPropertyValue("RightPage" + side + "Content")
            content.LeftText.setString("")
            content.RightText.setString("")
            content.CenterText.setString(text)
            ps.setPropertyValue("RightPage" + side + "Content", content)
        self.pages[h][side.lower() + "_text"] = text
        self.apply_vertical(h)

    def v_page(self, h, name, *values):
        ps = self.page_style(h)
        st = self.pages.get(h)
        if st is None:
            raise Failure("the workbook is closed")
        if name in ("LeftMargin", "RightMargin"):
            ps.setPropertyValue(name, int(values[0]))
        elif name in ("TopMargin", "BottomMargin", "HeaderMargin", "FooterMargin"):
            key = {"TopMargin": "top", "BottomMargin": "bottom",
                   "HeaderMargin": "header", "FooterMargin": "footer"}[name]
            st[key] = int(values[0])
            self.apply_vertical(h)
        elif name == "Landscape":
            w, ht = ps.Width, ps.Height
            landscape = bool(values[0])
            ps.IsLandscape = landscape
            if (w > ht) != landscape:
                ps.Width, ps.Height = ht, w
        elif name == "Size":
            w, ht = sorted((int(values[0]), int(values[1])))
            if ps.IsLandscape:
                w, ht = ht, w
            ps.Width, ps.Height = w, ht
        elif name == "CenterHeader":
            self.set_text(h, "Header", values[0])
        elif name == "CenterFooter":
            self.set_text(h, "Footer", values[0])
        else:
            raise Failure("unknown page property %s" % name)

    def v_getpage(self, h, name):
        ps = self.page_style(h)
        st = self.pages.get(h)
        if st is None:
            raise Failure("the workbook is closed")
        if name in ("LeftMargin", "RightMargin"):
            return ps.getPropertyValue(name)
        if name in ("TopMargin", "BottomMargin", "HeaderMargin", "FooterMargin"):
            return st[{"TopMargin": "top", "BottomMargin": "bottom",
                       "HeaderMargin": "header", "FooterMargin": "footer"}[name]]
        if name == "Landscape":
            return bool(ps.IsLandscape)
        if name == "Size":
            return [[ps.Width, ps.Height]]
        if name == "CenterHeader":
            return st["header_text"]
        if name == "CenterFooter":
            return st["footer_text"]
        raise Failure("unknown page property %s" % name)


def describe(e):
    msg = getattr(e, "Message", None) or str(e)
    return "%s: %s" % (type(e).__name__, msg) if msg else type(e).__name__


def main():
    office = Office()
    try:
        try:
            office.start()
        except Exception as e:
            office.stop()
            send(False, str(e) if isinstance(e, Failure) else describe(e))
            return 1
        send(True, office.proc.pid)
        while True:
            try:
                n = struct.unpack("<I", read_exact(4))[0]
                request = decode(read_exact(n))
            except EOFError:
                break
            verb, args = request[0], request[1:]
            if verb == "quit":
                office.stop()
                send(True, None)
                return 0
            method = getattr(office, "v_" + str(verb), None)
            if method is None:
                send(False, "unknown verb %s" % verb)
                continue
            try:
                send(True, method(*args))
            except Failure as e:
                send(False, str(e))
            except Exception as e:
                send(False, describe(e))
    finally:
        # Also on SIGTERM and on a closed channel: no office outlives its helper.
        office.stop()
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sys.exit(main())
