#!/usr/bin/env python3
"""Hand-run check of the native dialogs the page relies on, in the real
desktop program with the real page, on a private Xvfb server with openbox.

Not part of the test command: it drives the window by pointer and keys at
the positions of the 1440x960 layout, so a change of layout can move a
button out from under it. Each step leaves a capture in the screenshot
folder (desktop-dialogs-*.png); look at them when a check fails.

  taskset -c 2-7 python3 tests/window/checks/native_dialogs_check.py \
      [--program build-rel/quarno_orvex] [--shots build/page-screenshots]

The checks:
  export   "Export CSV" on Products, the save dialog left open 5 s, then the
           file compared byte for byte with the rows in the database.
  print    "Print product labels", the preview's print button, the print
           dialog cancelled with Escape; the program keeps answering.
  backup   Settings > Data & exports: "Download Backup" saves a SQLite file
           holding the catalogue; "Restore Backup" asks first (the database
           unchanged while it asks), then alerts (the database restored),
           then shows the sign-in screen.
Exit status 0 when every check passed.
"""
import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
PASSWORD = "correct horse battery"
DATABASE = Path("data/com.quarnosolutions.orvex/inventory.sqlite3")

# Pointer positions in the window (1440x960), read off the captures.
PRODUCTS_LINK = (115, 328)
SETTINGS_LINK = (114, 528)
EXPORT_CSV = (1041, 195)
PRINT_PRODUCT_LABELS = (1158, 281)
PREVIEW_PRINT = (1109, 116)
PREVIEW_CLOSE = (990, 116)
DATA_AND_EXPORTS = (401, 388)
DOWNLOAD_BACKUP = (1285, 710)
# Restore Backup sits one status line higher once "Database backup
# downloaded." shows below it; the first position is tried first.
RESTORE_BACKUP = [(1292, 765), (1292, 793)]
RESTING_POINTER = (700, 935)  # over the footer: no tooltip drawn

# The seeded catalogue: a comma and quotes in a name, a non-ASCII name, a
# category a spreadsheet would read as a formula, fractional prices.
SEED_SQL = """
INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price) VALUES
 ('Tea, Ceylon "Gold" 100g','TEA-100','Beverages',5,'4791234567890','pcs',250.5,399),
 ('Rice — Samba 5kg','RICE-5','=Grains',2,'','kg',1200,1500),
 ('Soap bar','SOAP-1','Household',10,'4790000000017','pcs',80,120.25);
INSERT INTO movements(product_id,quantity,reason) VALUES(1,12,'receipt'),(2,3,'receipt');
"""


class Failed(Exception):
    pass


def run(cmd, env, timeout=30):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout).stdout


def wait_until(what, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(step)
    return None


class Desk:
    """The X server, window manager and the program's data home."""

    def __init__(self, program, shots):
        self.program = program
        self.shots = shots
        self.home = Path(tempfile.mkdtemp(prefix="orvex-dialogs-"))
        self.children = []
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24",
                                 "-nolisten", "tcp", "-noreset", "-r"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.children.append(xvfb)
        number = os.read(read_end, 32).decode().strip()
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_DATA_HOME=str(self.home / "data"),
                        XDG_CACHE_HOME=str(self.home / "cache"), HOME=str(self.home),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + str(self.home / "no-bus"), NO_AT_BRIDGE="1")
        self.children.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_until(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 10):
            raise Failed("openbox did not start")
        self.app = None
        self.window = None

    def x(self, cmd, timeout=30):
        return run(cmd, self.env, timeout)

    def database(self):
        return self.home / DATABASE

    def start(self):
        self.log = open(self.home / "program.log", "a")
        self.app = subprocess.Popen([str(self.program)], env=self.env, cwd=self.home,
                                    stdout=self.log, stderr=subprocess.STDOUT)
        found = self.x(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^QUARNO ORVEX$"], 90)
        if not found:
            raise Failed("the program's window did not appear")
        self.window = found.split()[0]
        self.activate(self.window)

    def stop(self):
        if self.app and self.app.poll() is None:
            self.x(["wmctrl", "-c", "QUARNO ORVEX"])
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()

    def close(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        for child in reversed(self.children):
            child.send_signal(signal.SIGTERM)
            child.wait(10)

    def activate(self, window):
        self.x(["xdotool", "windowactivate", "--sync", window])

    def click(self, at):
        self.x(["xdotool", "mousemove", "--window", self.window, str(at[0]), str(at[1]), "click", "1"])
        self.x(["xdotool", "mousemove", "--window", self.window, *map(str, RESTING_POINTER)])

    def keys(self, *names):
        self.x(["xdotool", "key", "--delay", "60", *names])

    def type(self, text):
        self.x(["xdotool", "type", "--delay", "20", text])

    def dialog(self, title, timeout=30):
        found = self.x(["timeout", str(timeout), "xdotool", "search", "--sync", "--onlyvisible",
                        "--name", "^" + title + "$"], timeout + 5)
        return found.split()[0] if found else None

    def has_window(self, title):
        return bool(self.x(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"]).strip())

    def shot(self, name, window=None):
        """Captures the screen (or one window) into desktop-dialogs-<name>.png."""
        path = self.shots / f"desktop-dialogs-{name}.png"
        self.x(["timeout", "10", "import", "-window", window or "root", str(path)], 15)
        return path

    def settled(self, name, unlike=None, timeout=60, least_colours=200):
        """The window's capture once two captures 250 ms apart agree, hold
        `least_colours` colours (a blank or loading view has a handful)
        and, when `unlike` is given, differ clearly from that capture."""
        path = self.shots / f"desktop-dialogs-{name}.png"
        previous = path.with_suffix(".previous.png")
        end = time.monotonic() + timeout
        have_previous = False
        while time.monotonic() < end:
            self.x(["timeout", "10", "import", "-window", self.window, str(path)], 15)
            changed = unlike is None or differing(path, unlike, self.env) > 2000
            drawn = colours(path, self.env) >= least_colours
            if have_previous and changed and drawn and 0 <= differing(path, previous, self.env) < 100:
                previous.unlink(missing_ok=True)
                return path
            shutil.copyfile(path, previous)
            have_previous = True
            time.sleep(0.25)
        previous.unlink(missing_ok=True)
        return None


def differing(a, b, env):
    """Pixels that differ between two captures; -1 when not comparable."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", str(a), str(b), "null:"],
                         env=env, capture_output=True, text=True).stderr
    try:
        return float(out.split()[0])
    except (ValueError, IndexError):
        return -1


def colours(path, env):
    out = subprocess.run(["convert", str(path), "-format", "%k", "info:"], env=env,
                         capture_output=True, text=True).stdout
    return int(out) if out.strip().isdigit() else 0


def google_offered(program):
    cache = Path(program).parent / "CMakeCache.txt"
    values = {}
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith(("ORVEX_GOOGLE_CLIENT_ID:", "ORVEX_ACCOUNT_SERVICE_ORIGIN:")):
                key, _, value = line.partition("=")
                values[key.split(":")[0]] = value.strip()
    return all(values.get(k) for k in ("ORVEX_GOOGLE_CLIENT_ID", "ORVEX_ACCOUNT_SERVICE_ORIGIN"))


def js_number(value):
    """A number as the page's String() writes it."""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return repr(value) if isinstance(value, float) else str(value)


def csv_field(value):
    text = js_number(value) if isinstance(value, (int, float)) else value
    if text[:1] in ("=", "+", "@", "-", "\t", "\r"):
        text = "'" + text
    return '"' + text.replace('"', '""') + '"'


def expected_products_csv(database):
    """The products report for the rows in the database, in the page's
    order (by name) and form: BOM, every field quoted, CR LF between."""
    conn = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    rows = conn.execute(
        "SELECT p.sku,p.name,p.category,COALESCE(m.q,0),p.minimum,p.unit,p.barcode,p.cost_price,"
        "p.selling_price,p.archived FROM products p LEFT JOIN (SELECT product_id,sum(quantity) q "
        "FROM movements GROUP BY product_id) m ON p.id=m.product_id ORDER BY p.name").fetchall()
    conn.close()
    header = ["SKU", "Product", "Category", "Stock", "Minimum", "Unit", "Barcode", "Cost price",
              "Selling price", "Archived"]
    records = [header] + [list(r[:9]) + ["Yes" if r[9] else "No"] for r in rows]
    return ("\ufeff" + "\r\n".join(",".join(csv_field(v) for v in rec) for rec in records)).encode()


def query(database, sql):
    conn = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    try:
        return conn.execute(sql).fetchall()
    finally:
        conn.close()


def save_as(desk, dialog, path):
    """Types a full path into a GTK save dialog's name field and accepts."""
    desk.activate(dialog)
    desk.keys("ctrl+a")
    desk.type(str(path))
    time.sleep(0.3)
    desk.keys("Return")


def prepare(desk, google):
    """A database with the seeded catalogue and the owner signed in."""
    desk.start()
    if not desk.settled("signin", timeout=90, least_colours=1000):
        raise Failed("the sign-in screen did not settle")
    desk.stop()
    conn = sqlite3.connect(desk.database())
    conn.executescript(SEED_SQL)
    conn.commit()
    conn.close()
    desk.start()
    signin = desk.settled("signin", timeout=90, least_colours=1000)
    if not signin:
        raise Failed("the sign-in screen did not settle after the restart")
    # "Sign up" is the last control on the page; the form's fields follow
    # its Google button when this build offers one.
    desk.keys("shift+Tab", "Return")
    signup = desk.settled("signup", unlike=signin)
    if not signup:
        raise Failed("the sign-up form did not open")
    desk.keys(*(["Tab", "Tab"] if google else ["Tab"]))
    for text, after in (("Quarno Central Store", ["Tab"]), ("Ann Owner", ["Tab"]), ("ann@example.com", ["Tab"]),
                        ("+94 77 123 4567", ["Tab", "Tab", "Tab"]), ("No. 45, Main Street", ["Tab"]),
                        ("Colombo 03", ["Tab"]), (PASSWORD, ["Tab", "Tab"]), (PASSWORD, [])):
        desk.type(text)
        if after:
            desk.keys(*after)
    desk.settled("signup-filled", unlike=signup)
    desk.keys("Return")
    def registered():
        return desk.database().exists() and query(desk.database(), "SELECT count(*) FROM users")[0][0] == 1

    if not wait_until(registered, 120):
        raise Failed("the owner's account was not created")
    if not desk.settled("workspace", unlike=signup):
        raise Failed("the workspace did not open")
    return signin


def check_export(desk):
    desk.click(PRODUCTS_LINK)
    desk.settled("products")
    desk.click(EXPORT_CSV)
    dialog = desk.dialog("Save File")
    if not dialog:
        raise Failed("no save dialog appeared")
    opened = time.monotonic()
    desk.shot("export-save-dialog")
    time.sleep(max(0, 5 - (time.monotonic() - opened)))
    target = desk.home / "exports" / "products.csv"
    target.parent.mkdir()
    save_as(desk, dialog, target)
    if not wait_until(lambda: not desk.has_window("Save File") and target.exists() and target.stat().st_size > 0, 20):
        raise Failed("the file was not saved")
    time.sleep(1)  # a download still being written grows
    got = target.read_bytes()
    want = expected_products_csv(desk.database())
    if got != want:
        raise Failed(f"saved {len(got)} bytes, expected {len(want)}:\n got  {got!r}\n want {want!r}")
    leftovers = [p.name for p in target.parent.iterdir() if p != target]
    if leftovers:
        raise Failed(f"left beside the file: {leftovers}")
    return f"{len(got)} bytes after 5 s in the dialog, equal to the database's rows (BOM, quoted, CR LF)"


def check_print(desk):
    desk.click(PRODUCTS_LINK)
    products = desk.settled("products-before-print")
    desk.click(PRINT_PRODUCT_LABELS)
    preview = desk.settled("label-preview", unlike=products)
    if not preview:
        raise Failed("the label preview did not open")
    desk.click(PREVIEW_PRINT)
    dialog = desk.dialog("Print")
    if not dialog:
        raise Failed("no print dialog appeared")
    time.sleep(1)
    desk.shot("print-dialog")
    desk.activate(dialog)
    desk.keys("Escape")
    if not wait_until(lambda: not desk.has_window("Print"), 15):
        raise Failed("the print dialog did not close on Escape")
    if desk.app.poll() is not None:
        raise Failed(f"the program ended (status {desk.app.returncode})")
    desk.activate(desk.window)
    desk.settled("print-cancelled")
    # It answers: the preview closes and another page draws.
    desk.click(PREVIEW_CLOSE)
    if not desk.settled("preview-closed", unlike=preview):
        raise Failed("the preview did not close after the print dialog was cancelled")
    desk.click(SETTINGS_LINK)
    if not desk.settled("settings", unlike=products):
        raise Failed("the Settings page did not open after the print dialog was cancelled")
    return "print dialog opened from the label preview, Escape closed it, the program kept answering"


def open_backup_section(desk):
    desk.click(SETTINGS_LINK)
    desk.settled("settings-open")
    desk.click(DATA_AND_EXPORTS)
    desk.settled("data-and-exports")
    desk.x(["xdotool", "mousemove", "--window", desk.window, "900", "700"])
    for _ in range(20):
        desk.x(["xdotool", "click", "5"])
    desk.x(["xdotool", "mousemove", "--window", desk.window, *map(str, RESTING_POINTER)])
    return desk.settled("backup-section")


def check_download_backup(desk):
    open_backup_section(desk)
    desk.click(DOWNLOAD_BACKUP)
    dialog = desk.dialog("Save File")
    if not dialog:
        raise Failed("no save dialog appeared")
    desk.shot("backup-save-dialog")
    target = desk.home / "backups" / "inventory-backup.sqlite3"
    target.parent.mkdir()
    save_as(desk, dialog, target)
    if not wait_until(lambda: not desk.has_window("Save File") and target.exists() and target.stat().st_size > 0, 30):
        raise Failed("the backup was not saved")
    time.sleep(1)
    data = target.read_bytes()
    if not data.startswith(b"SQLite format 3\0"):
        raise Failed(f"not a SQLite file: {data[:16]!r}")
    skus = sorted(r[0] for r in query(target, "SELECT sku FROM products"))
    users = [r[0] for r in query(target, "SELECT email FROM users")]
    if skus != ["RICE-5", "SOAP-1", "TEA-100"] or users != ["ann@example.com"]:
        raise Failed(f"the backup holds products {skus} and users {users}")
    return target, f"{len(data)} bytes, a SQLite file with the 3 products and the owner"


def check_restore(desk, backup, signin):
    # A product added after the backup: the restore must remove it.
    conn = sqlite3.connect(desk.database())
    conn.execute("INSERT INTO products(name,sku,category,minimum) VALUES('After backup','AFTER-1','Test',0)")
    conn.commit()
    conn.close()
    before = open_backup_section(desk)
    chooser = None
    for at in RESTORE_BACKUP:
        desk.click(at)
        chooser = desk.dialog("Select File", timeout=8)
        if chooser:
            break
    if not chooser:
        raise Failed("no file chooser appeared")
    desk.shot("restore-file-chooser")
    desk.activate(chooser)
    desk.keys("ctrl+l")
    desk.type(str(backup))
    time.sleep(0.3)
    desk.keys("Return")
    if not wait_until(lambda: not desk.has_window("Select File"), 15):
        raise Failed("the file chooser did not close")
    desk.activate(desk.window)
    question = desk.settled("restore-confirm", unlike=before)
    if not question:
        raise Failed("no confirmation appeared")
    after_sku = "SELECT count(*) FROM products WHERE sku='AFTER-1'"
    if query(desk.database(), after_sku)[0][0] != 1:
        raise Failed("the database changed before the question was answered")
    desk.keys("Return")  # OK has the focus
    if not wait_until(lambda: query(desk.database(), after_sku)[0][0] == 0, 30):
        raise Failed("the database was not restored after OK")
    alert = desk.settled("restore-alert", unlike=question)
    if not alert or differing(alert, signin, desk.env) < 2000:
        raise Failed("no alert between the restore and the sign-in screen")
    desk.keys("Return")
    shown = desk.settled("restore-signin", unlike=alert, least_colours=1000)
    if not shown or not (0 <= differing(shown, signin, desk.env) < 2000):
        raise Failed("the sign-in screen did not follow the alert")
    sessions = query(desk.database(), "SELECT count(*) FROM sessions")[0][0]
    return f"file chooser, confirmation (database untouched), alert (database restored), sign-in; {sessions} sessions left"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=str(REPO / "build-rel" / "quarno_orvex"))
    parser.add_argument("--shots", default=str(REPO / "build" / "page-screenshots"))
    parser.add_argument("--keep", action="store_true", help="keep the data home for inspection")
    args = parser.parse_args()
    shots = Path(args.shots)
    shots.mkdir(parents=True, exist_ok=True)

    results = []

    def check(name, step):
        try:
            results.append((name, True, step()))
        except Failed as failure:
            results.append((name, False, str(failure)))
        except Exception as failure:  # a broken step is a failed check, not a stack trace
            results.append((name, False, f"{type(failure).__name__}: {failure}"))

    desk = Desk(Path(args.program), shots)
    try:
        signin = prepare(desk, google_offered(args.program))
        check("export", lambda: check_export(desk))
        check("print", lambda: check_print(desk))
        backup = {}

        def download():
            backup["file"], detail = check_download_backup(desk)
            return detail

        check("download-backup", download)
        if "file" in backup:
            check("restore-backup", lambda: check_restore(desk, backup["file"], signin))
        else:
            results.append(("restore-backup", False, "skipped: no backup to restore"))
        desk.stop()
        if desk.app.returncode not in (0, None):
            results.append(("exit", False, f"the program ended with status {desk.app.returncode}"))
    except Failed as failure:
        results.append(("prepare", False, str(failure)))
    finally:
        desk.close()
        if args.keep:
            print(f"data home kept in {desk.home}")
        else:
            shutil.rmtree(desk.home, ignore_errors=True)

    for name, passed, detail in results:
        print(f"{'PASS' if passed else 'FAIL'} {name}: {detail}")
    print(f"captures: {shots}/desktop-dialogs-*.png")
    return 0 if results and all(passed for _, passed, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
