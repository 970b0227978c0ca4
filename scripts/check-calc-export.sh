#!/usr/bin/env bash
# Opens the page's stock ledger export in LibreOffice Calc (headless) and
# shows how Calc reads it: the Quantity column must be numbers that sum to
# the ledger's net, and a reason that looks like a formula must stay text.
# A tool for development, not part of the test command; needs LibreOffice
# Calc (Debian: libreoffice-calc-nogui), the built page and stockpipe
# (ORVEX_STOCKPIPE, else build/stockpipe, built here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

command -v soffice > /dev/null || { echo "LibreOffice Calc is missing: apt-get install libreoffice-calc-nogui" >&2; exit 2; }
[ -f web/dist/index.html ] || bash scripts/build-page.sh
stockpipe=${ORVEX_STOCKPIPE:-$PWD/build/stockpipe}
if [ ! -x "$stockpipe" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF > /dev/null
  cmake --build build -j4 --target stockpipe
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ORVEX_STOCKPIPE="$stockpipe" node web/tools/ledger-export.mjs "$work/quarno-stock-ledger.csv" > "$work/ledger.json"

# Comma-separated, double quotes, UTF-8 (76), from row 1: what Calc's import
# dialog offers for this file. A private profile keeps the user's own alone.
soffice "-env:UserInstallation=file://$work/profile" --headless --infilter="CSV:44,34,76,1" \
  --convert-to ods --outdir "$work" "$work/quarno-stock-ledger.csv" > /dev/null

python3 - "$work/quarno-stock-ledger.ods" "$work/ledger.json" <<'PY'
import json, sys, zipfile
import xml.etree.ElementTree as ET

TABLE = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
OFFICE = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
TEXT = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'

def cells(row):
    for cell in row.iter(TABLE + 'table-cell'):
        repeat = int(cell.get(TABLE + 'number-columns-repeated', '1'))
        kind = cell.get(OFFICE + 'value-type', 'empty')
        value = cell.get(OFFICE + 'value')
        text = '\n'.join(''.join(p.itertext()) for p in cell.iter(TEXT + 'p'))
        for _ in range(min(repeat, 64)):
            yield kind, value, text

root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml'))
sheet = next(root.iter(TABLE + 'table'))
rows = [list(cells(row)) for row in sheet.iter(TABLE + 'table-row')]
header = [text for _, _, text in rows[0]]
quantity, reason = header.index('Quantity'), header.index('Reason')
ledger = json.load(open(sys.argv[2]))

print(f"{'Quantity cell':<18} {'Calc type':<10} {'Reason cell':<18} Calc type")
numeric, total, reasons_text = True, 0.0, True
for row in rows[1:]:
    if all(kind == 'empty' for kind, _, _ in row):
        continue
    kind, value, text = row[quantity]
    rkind, _, rtext = row[reason]
    print(f"{text:<18} {kind:<10} {rtext:<18} {rkind}")
    numeric &= kind == 'float'
    reasons_text &= rkind == 'string'
    total += float(value) if kind == 'float' else 0
print(f"Calc's sum of Quantity: {total:g}; the ledger's net: {ledger['net']}")
ok = numeric and reasons_text and total == ledger['net']
print('OK: every quantity is a number, the sum is the net, every reason is text' if ok else 'FAILED')
sys.exit(0 if ok else 1)
PY
