// The Warehouse and Partners pages, the CSV import, the label sheets and the
// order documents end to end in Chromium through the relay.
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STOCKPIPE, check, chooseOption, choosePage, expectText, expectValue, findInPage, rowInView, run, runBridge, screenshotFile, startWorld, submitSignUp, until } from './harness.mjs';

const PASSWORD = 'correct horse battery';
const EMAIL = 'wh@example.com';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('playwright-core').Locator} Locator */
/** @typedef {'windows-1252' | 'latin-1' | 'utf-16' | 'utf-16-le' | 'semicolons' | 'tabs' | 'comma with semicolons'} CatalogueName */
/** The page's window while the test counts the preview's printing. @typedef {typeof window & { printCalls: number, printEvents: number }} PrintCountingWindow */
/** The page's window while it records its toasts. @typedef {typeof window & { toastsSeen: string[], toastObserver?: MutationObserver }} ToastRecordingWindow */
/** The page's window while it records what the stock table shows as the operation dialog closes. @typedef {typeof window & { stockAtClose?: string }} ClosingWindow */

// The deadline of work that grows with the machine's speed, above all the
// 5,000-row catalogue's parse, its import and the snapshot after it: many
// times longer under the sanitizers on two busy cores than on a desktop. A
// deadline only, never a measure of speed.
const SLOW_WORK_MS = 180_000;

// One request through a separate console bridge run on the same workspace.
const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, world.data);

const signUp = (/** @type {Page} */ page) =>
  submitSignUp(page, { business: 'Harbour & Sons <Stores>', name: 'Wendy Warehouse', email: EMAIL, password: PASSWORD });

// Both palettes at both window sizes; taken when ORVEX_PAGE_SCREENSHOTS=1,
// which keeps the ordinary run short.
// A catalogue in the spreadsheet dialect, byte for byte as Python's csv
// module writes it with a byte-order mark: quoted commas, quotes and line
// breaks, CR LF after every record.
/** @param {number} count */
function spreadsheetCatalogue(count) {
  const field = (/** @type {string} */ text) => (/[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text);
  const header = ['sku', 'name', 'category', 'unit', 'barcode', 'minimum', 'cost_price', 'selling_price', 'opening_stock'];
  const records = Array.from({ length: count }, (_, index) => [
    `SKU-${index}`, `Item ${index}, "large"\nsecond line`, `Cat ${index % 10}`, 'pcs', String(8900000000000 + index),
    String(index % 5), (index / 100).toFixed(2), (index / 50).toFixed(2), String(index),
  ]);
  return `\uFEFF${[header, ...records].map((record) => `${record.map(field).join(',')}\r\n`).join('')}`;
}

// Catalogues as Python's csv module writes them, in the encodings and with
// the separators that spreadsheets and scripts save: name → file bytes.
/** @returns {Record<CatalogueName, Buffer>} */
function pythonCatalogues() {
  const script = `
import base64, csv, io, json
rows = [['sku', 'name', 'category', 'cost_price'], ['CAF-1', 'Café crème', 'Größe', '1.50'], ['ZUR-1', 'Zürich', 'Men’s 5 €', '2.25']]
def written(encoding, rows=rows, **form):
    text = io.StringIO(newline='')
    csv.writer(text, **form).writerows(rows)
    return base64.b64encode(text.getvalue().encode(encoding)).decode()
latin = [[cell.replace('’', "'").replace(' €', '') for cell in row] for row in rows]
european = [[cell.replace('.', ',') for cell in row] for row in rows]
print(json.dumps({
    'windows-1252': written('cp1252'),
    'latin-1': written('latin-1', latin),
    'utf-16': written('utf-16'),
    'utf-16-le': written('utf-16-le'),
    'semicolons': written('utf-8-sig', european, delimiter=';'),
    'tabs': written('utf-8', dialect='excel-tab'),
    'comma with semicolons': written('utf-8-sig', [['name', 'sku'], ['Good; better', 'G-1']]),
}))
`;
  const result = spawnSync('python3', ['-c', script], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(result.stderr);
  /** @type {Record<string, string>} */
  const printed = JSON.parse(result.stdout);
  return /** @type {Record<CatalogueName, Buffer>} */ (Object.fromEntries(Object.entries(printed).map(([name, data]) => [name, Buffer.from(data, 'base64')])));
}

/** @param {Page} page @param {string} name */
async function screenshots(page, name) {
  if (process.env.ORVEX_PAGE_SCREENSHOTS !== '1') return;
  // No transitions, so a palette switch is complete when it is drawn.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const viewport = page.viewportSize();
  /** @type {[width: number, height: number][]} */
  const sizes = [[1440, 960], [900, 650]];
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    for (const theme of ['light', 'dark']) {
      await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
      await page.screenshot({ path: await screenshotFile(`${name}-${width}-${theme}.png`), fullPage: name.endsWith('-page') });
    }
  }
  await page.evaluate(() => document.body.setAttribute('data-theme', 'light'));
  if (viewport) await page.setViewportSize(viewport);
}

/** @param {Page} page @param {string} name */
async function goTo(page, name) {
  // A dialog left open by a failed step must not block the next one.
  const open = page.locator('dialog[open]');
  for (let tries = 0; tries < 3 && (await open.count()) > 0; tries += 1) {
    const before = await open.count();
    await page.keyboard.press('Escape');
    // A dialog busy with a write may not close: the next try, or the
    // step's own wait, tells.
    await until(async () => (await open.count()) < before, 'Escape closes the dialog on top', 10_000).catch(() => {});
  }
  await choosePage(page, name);
}

// Records, from now on, every text the workspace toast shows. The toast
// lasts 4 s, while a wait from here looks at the page only every half
// second, through a browser and a test process that a busy machine may each
// hold for longer than that; an observer in the page sees every change.
/** @param {Page} page */
async function recordToasts(page) {
  await page.evaluate(() => {
    const recording = /** @type {ToastRecordingWindow} */ (window);
    recording.toastObserver?.disconnect();
    /** @type {string[]} */
    const seen = [];
    const note = () => {
      const text = document.getElementById('toast')?.textContent ?? '';
      if (text !== '' && seen.at(-1) !== text) seen.push(text);
    };
    recording.toastsSeen = seen;
    recording.toastObserver = new MutationObserver(note);
    recording.toastObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const seen = () => page.evaluate(() => /** @type {ToastRecordingWindow} */ (window).toastsSeen);
  return {
    // Polled from here: the page's policy forbids the evaluated text that
    // a wait inside the page would need.
    /** @param {string} text */
    async shown(text) {
      /** @type {string[]} */
      let last = [];
      await until(async () => (last = await seen()).includes(text), () => `the toast "${text}"; seen: ${JSON.stringify(last)}`, SLOW_WORK_MS);
    },
  };
}

const operationDialog = (/** @type {Page} */ page) => page.locator('#warehouse-operation-dialog');

/** @param {Page} page @param {string} key */
async function startOperation(page, key) {
  await goTo(page, 'Warehouse');
  await page.locator(`[data-tour-action="${key}"]`).click();
  await operationDialog(page).waitFor();
  return operationDialog(page);
}

/** @param {Page} page @param {string} label */
async function submitOperation(page, label) {
  const dialog = operationDialog(page);
  await dialog.getByRole('button', { name: label, exact: true }).click();
  const alert = dialog.getByRole('alert');
  await Promise.race([dialog.waitFor({ state: 'detached' }), alert.waitFor()]);
  if ((await dialog.count()) > 0 && (await alert.count()) > 0) throw new Error(`refused: ${await alert.innerText()}`);
}

// From now on, the text of the Stock by location table at the moment the
// operation dialog leaves the page (seen in the task that removed it).
/** @param {Page} page */
async function recordStockAtClose(page) {
  await page.evaluate(() => {
    const recording = /** @type {ClosingWindow} */ (window);
    delete recording.stockAtClose;
    const observer = new MutationObserver(() => {
      if (document.getElementById('warehouse-operation-dialog') !== null) return;
      observer.disconnect();
      const heading = [...document.querySelectorAll('h2')].find((item) => item.textContent === 'Stock by location');
      recording.stockAtClose = heading?.closest('section')?.querySelector('tbody')?.textContent ?? '';
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });
  return {
    /** @returns {Promise<string | undefined>} */
    seen: () => page.evaluate(() => /** @type {ClosingWindow} */ (window).stockAtClose),
  };
}

/** @param {Page} page @param {string} name */
async function openPreview(page, name) {
  const preview = page.getByRole('dialog', { name });
  await preview.waitFor();
  const printButton = preview.getByRole('button', { name: 'Print / Save PDF' });
  await printButton.waitFor();
  // The button is enabled once the sheet in the frame has loaded.
  await until(async () => !(await printButton.isDisabled()), `"${name}" is ready to print`);
  return { preview, frame: page.frameLocator('dialog.print-preview iframe'), printButton };
}

// Each page's text of a PDF, as pdftotext reads it (a form feed ends every
// page).
/** @param {Buffer} pdf @returns {Promise<string[]>} */
async function pdfPages(pdf) {
  const folder = await mkdtemp(join(tmpdir(), 'orvex-pdf-'));
  try {
    await writeFile(join(folder, 'document.pdf'), pdf);
    const read = spawnSync('pdftotext', [join(folder, 'document.pdf'), '-'], { encoding: 'utf8', maxBuffer: 1 << 26 });
    check(!read.error, `pdftotext (poppler-utils, see scripts/install-deps.sh) did not run: ${read.error}`);
    check(read.status === 0, `pdftotext failed: ${read.stderr}`);
    return read.stdout.split('\f').slice(0, -1);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

/** @param {Page} page @param {Locator} preview */
async function closePreview(page, preview) {
  await page.keyboard.press('Escape');
  await preview.waitFor({ state: 'detached' });
}

// Polling off: the stored "Manual only" choice (refreshSeconds 0) that the
// Settings page writes, taken up by a reload.
/** @param {Page} page @param {number} userId */
async function setManualRefresh(page, userId) {
  await page.evaluate((key) => localStorage.setItem(key, JSON.stringify({ defaultLocation: 0, minimumStock: 0, refreshSeconds: 0 })), `orvex-preferences-${userId}`);
  await page.reload();
  await page.getByRole('navigation', { name: 'Workspace pages' }).waitFor();
}

// The Overview's "Refresh" loads the snapshot on demand.
/** @param {Page} page */
async function refreshNow(page) {
  await goTo(page, 'Overview');
  const refresh = page.getByRole('button', { name: 'Refresh', exact: true });
  await refresh.click();
  await refresh.waitFor();
}

// Where the first row's last-column controls of the table in `panel` stand
// at the page's present sideways scroll, once the page alone has scrolled
// that row into the middle of the window: whether its table is wider than
// its box, and for each control drawn (not those inside a closed list of
// notes) its centre and what a click there would hit.
/** @param {Locator} panel */
async function firstRowControls(panel) {
  return panel.locator('.table-wrap').evaluate((wrap) => {
    const row = /** @type {HTMLTableRowElement} */ (wrap.querySelector('tbody tr:not(.spacer)'));
    window.scrollBy(0, row.getBoundingClientRect().top - window.innerHeight / 2);
    const box = wrap.getBoundingClientRect();
    return {
      wider: wrap.scrollWidth > wrap.clientWidth,
      scrolledSideways: wrap.scrollLeft,
      controls: [...(row.lastElementChild?.querySelectorAll('button, summary') ?? [])].filter((button) => button.checkVisibility()).map((button) => {
        const place = button.getBoundingClientRect();
        const x = place.left + place.width / 2;
        const y = place.top + place.height / 2;
        const inView = place.left >= Math.max(0, box.left) && place.right <= Math.min(window.innerWidth, box.right) && place.top >= 0 && place.bottom <= window.innerHeight;
        const top = document.elementFromPoint(x, y);
        return { name: button.getAttribute('aria-label') ?? button.textContent ?? '', x, y, inView, hit: button.contains(top), onTop: `${top?.tagName} ${top?.className} ${top?.textContent?.slice(0, 40)}` };
      }),
    };
  });
}

const world = await startWorld();
const page = await world.newPage();
/** @type {any[]} */
const sent = [];
page.on('request', (request) => {
  if (request.url().endsWith('/api/inventory')) sent.push(JSON.parse(request.postData() ?? '{}'));
});
const sentOperations = (/** @type {string} */ action) => sent.filter((body) => body.command === 'warehouse_operation' && body.operation?.action === action);

const failed = await run('warehouse and partners (browser mode)', [
  ['the owner signs up and adds two locations', async () => {
    await page.goto(world.url);
    await signUp(page);
    let dialog = await startOperation(page, 'location');
    await expectValue(() => page.evaluate(() => document.activeElement?.getAttribute('name')), 'name', 'focus in the name field');
    await dialog.getByLabel('Warehouse or bin name').fill('Main store');
    await submitOperation(page, 'Add location');
    await expectValue(() => page.evaluate(() => /** @type {HTMLElement | null} */ (document.activeElement)?.dataset?.tourAction), 'location', 'focus back on the choice');
    dialog = await startOperation(page, 'location');
    await dialog.getByLabel('Warehouse or bin name').fill('Back room');
    // The dialog closes once the reload after its write is drawn, never before.
    const atClose = await recordStockAtClose(page);
    await submitOperation(page, 'Add location');
    /** @type {string | undefined} */
    let shown;
    await until(async () => (shown = await atClose.seen()) !== undefined, 'the stock table seen as the dialog closed');
    check(shown?.includes('Back room') === true, `the new location in the stock table as the dialog closed: ${shown}`);
    await expectText(page.locator('td'), 'Back room');
    for (const name of ['Main store', 'Back room']) {
      await expectText(page.locator('tr', { hasText: name }), 'No recorded stock');
    }
  }],
  ['partners: a supplier and a customer are saved', async () => {
    await goTo(page, 'Partners');
    await expectText(page.locator('h3'), 'No suppliers saved yet');
    await page.getByRole('button', { name: 'Add supplier' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add supplier' });
    await dialog.getByLabel('Company / Contact Name').fill('Acme Supplies');
    await dialog.getByLabel('Phone').fill('011 555 0101');
    await dialog.getByRole('button', { name: 'Save partner' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expectText(page.locator('td strong'), 'Acme Supplies');
    check((await page.locator('tr', { hasText: 'Acme Supplies' }).locator('td').nth(2).innerText()) === '—', 'empty e-mail shows a dash');
    await page.getByRole('tab', { name: /Customers/ }).click();
    await page.getByRole('button', { name: 'Add customer' }).click();
    const second = page.getByRole('dialog', { name: 'Add customer' });
    await second.getByLabel('Company / Contact Name').fill('Bo Shop');
    await second.getByRole('button', { name: 'Save partner' }).click();
    await second.waitFor({ state: 'detached' });
    await expectText(page.getByRole('tab', { name: /Customers \(1\)/ }), 'Customers (1)');
  }],
  ['template round trip and import with opening stock', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    await dialog.waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Download CSV Template' }).click()]);
    check(download.suggestedFilename() === 'quarno-products-template.csv', 'template name');
    const template = await readFile(await download.path(), 'utf8');
    check(template.split('\r\n').length === 3 && !template.endsWith('\n'), 'three CR LF lines');
    await dialog.locator('input[type=file]').setInputFiles({ name: 't.csv', mimeType: 'text/csv', buffer: Buffer.from(template) });
    await expectText(dialog.locator('td'), 'SKU-102');
    const cells = await dialog.locator('tbody tr').first().locator('td').allInnerTexts();
    check(JSON.stringify(cells) === JSON.stringify(['SKU-101', 'Sample Arabica Beans', 'kg', '8.50', '14.99', '25']), `preview row: ${cells}`);
    await dialog.getByLabel('Opening stock location').selectOption({ label: 'Main store' });
    await screenshots(page, 'import-dialog');
    const toasts = await recordToasts(page);
    await dialog.getByRole('button', { name: 'Import 2 products' }).click();
    await toasts.shown('Imported 2 products, posted 2 opening balances, skipped 0 rows');
    await dialog.waitFor({ state: 'detached' });
    await until(() => sent.some((body) => body.command === 'import_products'), 'the import request was sent');
    const imported = sent.find((body) => body.command === 'import_products');
    check(imported.rows.length === 2 && imported.rows[1].unit === 'pack', 'rows sent as read');
  }],
  ['the import preview shows every column within the dialog; a long SKU and name are cut short and whole in their title', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    const sku = 'HW-FASTENER-STAINLESS-STEEL-HEX-BOLT-M12X150-GRADE-A4-80';
    const name = 'Stainless steel hexagon head bolt M12 x 150 mm grade A4-80, fully threaded (box of 50)';
    const catalogue = `sku,name,unit,cost_price,selling_price,opening_stock\n${sku},"${name}",box,412345.50,498000,1000000\n`;
    await dialog.locator('input[type=file]').setInputFiles({ name: 'long.csv', mimeType: 'text/csv', buffer: Buffer.from(catalogue) });
    const first = dialog.locator('tbody tr').first();
    await first.waitFor();
    check(JSON.stringify(await first.locator('td').evaluateAll((cells) => cells.slice(0, 2).map((cell) => cell.getAttribute('title')))) === JSON.stringify([sku, name]), 'the whole SKU and name as titles');
    // Every header and cell ends inside the dialog's content, and the preview
    // has nothing to scroll sideways.
    const outside = () => dialog.evaluate((element) => {
      const wrap = element.querySelector('.import-preview');
      if (!(wrap instanceof HTMLElement)) return ['no preview'];
      const box = element.getBoundingClientRect();
      const cut = [...wrap.querySelectorAll('th, td')].filter((cell) => {
        const place = cell.getBoundingClientRect();
        return place.left < box.left || place.right > box.right;
      }).map((cell) => cell.textContent ?? '');
      return wrap.scrollWidth > wrap.clientWidth ? [...cut, `scrolls ${wrap.scrollWidth} > ${wrap.clientWidth}`] : cut;
    });
    try {
      /** @type {[width: number, height: number][]} */
      const sizes = [[1440, 960], [900, 650]];
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        /** @type {string[]} */
        let seen = [];
        await until(async () => (seen = await outside()).length === 0, () => `at ${width} px the preview fits its dialog: ${JSON.stringify(seen)}`);
      }
    } finally {
      await page.setViewportSize({ width: 1440, height: 960 });
    }
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  }],
  ['bad files show their message and send nothing', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    const before = sent.length;
    const python = pythonCatalogues();
    const notUtf8 = 'Error: This file is not UTF-8 text. Save it again as "CSV UTF-8" and choose it again.';
    const separator = (/** @type {string} */ name) => `Error: This file separates its columns with ${name}. Save it with commas as the separator and choose it again.`;
    /** @type {[file: string | Buffer, message: string][]} */
    const cases = [
      [python['windows-1252'], notUtf8],
      [python['latin-1'], notUtf8],
      [python['utf-16'], notUtf8],
      [python['utf-16-le'], notUtf8],
      [python.semicolons, separator('semicolons')],
      [python.tabs, separator('tabs')],
      ['name,sku\n', 'Error: No product rows found in the CSV file.'],
      ['name,sku\nA,"b', 'Error: A quoted CSV field was left open.'],
      ['name,sku\n\nA,a"b', 'Error: Check the quoted fields in CSV row 2.'],
      ['name,sku,cost\nA,a,"1,000"', 'Error: Invalid cost price in CSV row 2.'],
      ['x'.repeat(10_485_761), 'Error: CSV file exceeds the 10 MB limit.'],
    ];
    // A good file first, so each bad one must also clear the rows.
    /** @type {[file: string | Buffer, message: string][]} */
    const files = [[python['comma with semicolons'], ''], ...cases];
    for (const [text, message] of files) {
      await dialog.locator('input[type=file]').setInputFiles({ name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
      if (message === '') {
        await expectText(dialog.locator('td'), 'G-1');
        await expectText(dialog.locator('td'), 'Good; better');
        continue;
      }
      await expectText(dialog.getByRole('alert'), message);
      check((await dialog.getByRole('alert').innerText()) === message, `message ${message}`);
      check((await dialog.locator('tbody tr').count()) === 0, 'no rows kept');
      check(await dialog.getByRole('button', { name: /^Import/ }).isDisabled(), 'import disabled');
    }
    await dialog.locator('input[type=file]').setInputFiles({ name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from(python.semicolons) });
    await expectText(dialog.getByRole('alert'), separator('semicolons'));
    await screenshots(page, 'import-refused');
    check(sent.slice(before).every((body) => body.command !== 'import_products'), 'no import request');
    // The file field is reachable by keyboard.
    await dialog.getByRole('button', { name: 'Download CSV Template' }).focus();
    await page.keyboard.press('Tab');
    await expectValue(() => page.evaluate(() => document.activeElement?.getAttribute('type')), 'file', 'Tab reaches the file field');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  }],
  ['product labels open in the sandboxed preview and print', async () => {
    await goTo(page, 'Products');
    const opener = page.getByRole('button', { name: 'Print product labels' });
    await opener.click();
    const { preview, frame, printButton } = await openPreview(page, 'Product barcode labels');
    const iframe = preview.locator('iframe');
    check((await iframe.getAttribute('sandbox')) === 'allow-same-origin allow-modals', 'sandbox');
    await expectValue(() => frame.locator('.label').count(), 2, 'two labels');
    await expectValue(() => frame.locator('.label svg').count(), 2, 'two barcodes');
    await expectText(frame.locator('.brand'), 'Harbour & Sons <Stores>');
    await expectText(frame.locator('.code'), '890100001012');
    // The code line shows a code's blanks as the bars encode them.
    const shown = await frame.locator('.code').first().evaluate((/** @type {HTMLElement} */ element) => {
      const before = element.textContent;
      element.textContent = 'SHELF A  12 B';
      const text = element.innerText;
      element.textContent = before;
      return text;
    });
    check(shown === 'SHELF A  12 B', `code line reads ${JSON.stringify(shown)}`);
    const scripts = await frame.locator('script').count();
    check(scripts === 0, 'no scripts in the sheet');
    await screenshots(page, 'print-preview-labels');
    // Count the frame's print calls and its beforeprint events from here.
    await page.evaluate(() => {
      const counts = /** @type {PrintCountingWindow} */ (window);
      const view = /** @type {HTMLIFrameElement | null} */ (document.querySelector('dialog.print-preview iframe'))?.contentWindow;
      if (!view) throw new Error('the preview has no frame');
      counts.printCalls = 0;
      counts.printEvents = 0;
      view.addEventListener('beforeprint', () => (counts.printEvents += 1));
      const original = view.print.bind(view);
      view.print = () => {
        counts.printCalls += 1;
        original();
      };
    });
    await printButton.click();
    await expectValue(() => page.evaluate(() => /** @type {PrintCountingWindow} */ (window).printCalls), 1, 'print called once');
    await closePreview(page, preview);
    check((await page.locator('dialog.print-preview').count()) === 0, 'preview removed');
    await expectValue(() => page.evaluate(() => document.activeElement?.textContent), 'Print product labels', 'focus back on the opener');
    await page.getByRole('button', { name: 'Print shelf labels' }).click();
    const shelf = await openPreview(page, 'Shelf barcode labels');
    await expectValue(() => shelf.frame.locator('.label.shelf').count(), 2, 'shelf labels');
    await closePreview(page, shelf.preview);
  }],
  ['a printed label sheet keeps every card whole on its page', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Print product labels' }).click();
    const { preview, frame } = await openPreview(page, 'Product barcode labels');
    await expectValue(() => frame.locator('.label').count(), 2, 'two labels');
    const drawn = await frame.locator(':root').evaluate((root) => `<!doctype html>${root.outerHTML}`);
    await closePreview(page, preview);
    // The drawn sheet, its two cards repeated over several pages, each with
    // its own name, SKU line and code: a card cut at a page break has its
    // name on one page and its code on the next.
    const paper = await page.context().newPage();
    try {
      await paper.setContent(drawn);
      await paper.evaluate((count) => {
        const grid = document.querySelector('.grid');
        if (!grid) throw new Error('the sheet has no grid');
        const cards = [...grid.children];
        for (let index = 0; index < count; index += 1) {
          const card = /** @type {Element} */ (cards[index % cards.length]?.cloneNode(true));
          for (const [part, text] of /** @type {[string, string][]} */ ([['.name', `Card ${index}`], ['.meta', `SKU: C-${index}`], ['.code', `CODE-${index}`]])) {
            const line = card.querySelector(part);
            if (!line) throw new Error(`a card has no ${part}`);
            line.textContent = text;
          }
          grid.append(card);
        }
        for (const card of cards) card.remove();
      }, 70);
      const pages = await pdfPages(await paper.pdf({ format: 'A4' }));
      check(pages.length >= 3, `the sheet spans pages (${pages.length})`);
      for (let index = 0; index < 70; index += 1) {
        const on = [`Card ${index}`, `SKU: C-${index}`, `CODE-${index}`].map((line) =>
          pages.flatMap((text, at) => (text.split('\n').includes(line) ? [at + 1] : [])).join(','),
        );
        check(on[0] !== '' && on.every((where) => where === on[0]), `card ${index} is whole on one page: name, SKU line and code on pages ${on.join(' / ')}`);
      }
    } finally {
      await paper.close();
    }
  }],
  ['Escape closes the preview wherever its focus is, in the document too', async () => {
    await goTo(page, 'Products');
    const opener = page.getByRole('button', { name: 'Print product labels' });
    /** @type {[string, (preview: Locator) => Promise<void>][]} */
    const places = [
      ['on "Close"', (preview) => preview.getByRole('button', { name: 'Close' }).focus()],
      ['on the print button', (preview) => preview.getByRole('button', { name: 'Print / Save PDF' }).focus()],
      // A click of the mouse itself: Playwright's own checks before a click
      // need a script in the frame, which its sandbox refuses.
      ['after a click into the document', async (preview) => {
        const box = await preview.locator('iframe').boundingBox();
        check(box, 'the frame is on screen');
        await page.mouse.click(box.x + box.width / 2, box.y + box.height - 40);
      }],
      ['after Tab from the print button into the document', async (preview) => {
        await preview.getByRole('button', { name: 'Print / Save PDF' }).focus();
        await page.keyboard.press('Tab');
      }],
    ];
    for (const [where, place] of places) {
      await opener.click();
      const { preview } = await openPreview(page, 'Product barcode labels');
      await place(preview);
      // Keys pressed inside the frame's document never reach the page; it
      // takes the keyboard back as soon as the frame has it.
      await until(() => page.evaluate(() => document.activeElement?.closest('dialog.print-preview') !== null && document.activeElement?.tagName !== 'IFRAME'), `the preview holds the keyboard ${where}`);
      await page.keyboard.press('Escape');
      await preview.waitFor({ state: 'detached' });
      await expectValue(() => page.evaluate(() => document.activeElement?.textContent), 'Print product labels', `focus back on the opener, Escape ${where}`);
    }
  }],
  ['purchase order with a saved supplier, partial receipt, GRN and PO', async () => {
    const dialog = await startOperation(page, 'purchase');
    await dialog.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await dialog.getByLabel('Saved supplier').selectOption({ label: 'Acme Supplies' });
    await expectValue(() => dialog.getByLabel('Supplier name').inputValue(), 'Acme Supplies', 'name filled');
    await until(async () => await dialog.getByLabel('Supplier name').evaluate((/** @type {HTMLInputElement} */ field) => field.readOnly), 'read-only');
    await dialog.getByLabel('Reference').fill('PO-100');
    await dialog.getByLabel('Notes').fill('Deliver to the <back> door & ring');
    await chooseOption(dialog.getByLabel('Product 1'), { label: 'SKU-101 / Sample Arabica Beans (kg)' });
    await dialog.getByLabel('Quantity').first().fill('10');
    await dialog.getByRole('button', { name: 'Add line' }).click();
    const second = dialog.getByLabel('Product 2');
    /** @param {Locator} control */
    const focused = (control) => control.evaluate((element) => element === document.activeElement);
    await until(() => focused(second), 'the added line takes the focus');
    await expectValue(() => second.locator('option').count(), 1, 'a new line lists only its placeholder until it is used');
    await second.click();
    await expectValue(() => second.locator('option').count(), 3, 'a clicked line lists every product');
    await expectValue(() => second.evaluate((/** @type {HTMLSelectElement} */ select) => select.required && select.validity.valueMissing), true, 'a listed line is still required, and wants a product');
    await page.keyboard.press('Escape');
    await chooseOption(second, { label: 'SKU-102 / Paper Cups 12oz (pack)' });
    await dialog.getByLabel('Quantity').nth(1).fill('5');
    await dialog.getByRole('button', { name: 'Add line' }).click();
    await until(async () => !(await dialog.getByRole('button', { name: 'Remove line 1' }).isDisabled()), 'lines removable');
    await dialog.getByRole('button', { name: 'Remove line 3' }).click();
    await until(() => focused(second), 'the last line removed, the focus goes to the line above it');
    await screenshots(page, 'operation-dialog-purchase');
    const toasts = await recordToasts(page);
    await submitOperation(page, 'Purchase order');
    await toasts.shown('Warehouse operation saved');
    await until(() => sentOperations('multi_order').length > 0, 'the order was sent');
    const order = sentOperations('multi_order').at(-1).operation;
    check(order.partner_id !== null && order.lines.length === 2 && order.lines[1].quantity === 5, `order sent: ${JSON.stringify(order)}`);
    const row = page.locator('tr', { hasText: 'PO-100' });
    await expectText(row, 'SKU-101 0/10');

    const receive = await startOperation(page, 'fulfill');
    await chooseOption(receive.getByLabel('Open order'), { label: 'PO-100 / Acme Supplies / Receive' });
    await receive.getByLabel('SKU-101 (10 outstanding)').fill('4');
    await submitOperation(page, 'Receive or dispatch order');
    await until(() => sentOperations('fulfill_order').length > 0, 'the receipt was sent');
    const lines = sentOperations('fulfill_order').at(-1).operation.lines;
    check(lines.length === 1 && lines[0].quantity === 4 && lines[0].expected === 0, `fulfil lines: ${JSON.stringify(lines)}`);
    await expectText(row, 'SKU-101 4/10');

    await row.getByText('Goods Received Notes').click();
    await row.getByRole('button', { name: /^Print GRN-\d+$/ }).click();
    const grn = await openPreview(page, 'Goods Received Note');
    await expectText(grn.frame.locator('.refs'), 'PO-100');
    await expectText(grn.frame.locator('th'), 'Received');
    check((await grn.frame.locator('tbody tr').count()) === 1, 'only the received line');
    await screenshots(page, 'print-preview-goods-received-note');
    await closePreview(page, grn.preview);

    await row.getByRole('button', { name: 'Print PO' }).click();
    const po = await openPreview(page, 'Purchase Order');
    await expectText(po.frame.locator('.total'), 'Estimated Total: 101.00');
    await expectText(po.frame.locator('.notes'), 'Deliver to the <back> door & ring');
    await expectText(po.frame.locator('.box'), 'Tel: 011 555 0101');
    await screenshots(page, 'print-preview-purchase-order');
    await closePreview(page, po.preview);
  }],
  ['a purchase order priced in fractions of a cent prints exact amounts to PDF', async () => {
    // Small parts, each with the quantity that shows its price's every digit;
    // the clip's price has seven decimals, and the paper shows them all.
    const parts = [
      { sku: 'SCR-1', name: 'Wood screw 4x30', cost: '0.00125', quantity: 1_000_000, unitCost: '0.00125', lineTotal: '1250.00' },
      { sku: 'RES-1', name: 'Resistor 10k', cost: '0.333333', quantity: 3, unitCost: '0.333333', lineTotal: '1.00' },
      { sku: 'WSH-1', name: 'Washer M3', cost: '0.005', quantity: 1, unitCost: '0.005', lineTotal: '0.01' },
      { sku: 'PIN-1', name: 'Split pin', cost: '1.005', quantity: 1, unitCost: '1.005', lineTotal: '1.01' },
      { sku: 'CLP-1', name: 'Wire clip', cost: '0.0000015', quantity: 1_000_000_000, unitCost: '0.0000015', lineTotal: '1500.00' },
    ];
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const importer = page.getByRole('dialog', { name: 'Import products from CSV' });
    const catalogue = `name,sku,cost\n${parts.map(({ sku, name, cost }) => `${name},${sku},${cost}`).join('\n')}\n`;
    await importer.locator('input[type=file]').setInputFiles({ name: 'parts.csv', mimeType: 'text/csv', buffer: Buffer.from(catalogue) });
    await importer.getByRole('button', { name: `Import ${parts.length} products` }).click();
    await importer.waitFor({ state: 'detached' });

    const dialog = await startOperation(page, 'purchase');
    await dialog.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await dialog.getByLabel('Supplier name').fill('Small Parts Ltd');
    await dialog.getByLabel('Reference').fill('PO-200');
    for (const [index, { sku, name, quantity }] of parts.entries()) {
      if (index > 0) await dialog.getByRole('button', { name: 'Add line' }).click();
      await chooseOption(dialog.getByLabel(`Product ${index + 1}`), { label: `${sku} / ${name} (pcs)` });
      await dialog.getByLabel('Quantity').nth(index).fill(String(quantity));
    }
    await submitOperation(page, 'Purchase order');
    const row = page.locator('tr', { hasText: 'PO-200' });
    await expectText(row, 'CLP-1 0/1000000000');

    await row.getByRole('button', { name: 'Print PO' }).click();
    const po = await openPreview(page, 'Purchase Order');
    await expectText(po.frame.locator('.total'), 'Estimated Total:');
    // The preview's own document, printed as the browser saves it as PDF.
    const documentHtml = await po.preview.locator('iframe').getAttribute('srcdoc');
    check(documentHtml, 'the preview holds its document');
    await closePreview(page, po.preview);
    const paper = await page.context().newPage();
    await paper.setContent(documentHtml);
    const pdf = await paper.pdf({ format: 'A4' });
    await paper.close();
    const folder = await mkdtemp(join(tmpdir(), 'orvex-po-pdf-'));
    try {
      await writeFile(join(folder, 'po.pdf'), pdf);
      const read = spawnSync('pdftotext', ['-layout', join(folder, 'po.pdf'), '-'], { encoding: 'utf8' });
      check(!read.error, `pdftotext (poppler-utils, see scripts/install-deps.sh) did not run: ${read.error}`);
      check(read.status === 0, `pdftotext failed: ${read.stderr}`);
      const lines = read.stdout.split('\n');
      for (const { quantity, unitCost, lineTotal } of parts) {
        const printed = [quantity.toLocaleString('en-US'), unitCost, lineTotal].join(' ');
        check(lines.some((line) => line.trim().split(/\s+/).join(' ').endsWith(printed)), `a PDF line ends with "${printed}":\n${read.stdout}`);
      }
      check(/Estimated Total: 2752\.02\s*$/m.test(read.stdout), `PDF total:\n${read.stdout}`);
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  }],
  ['sale, dispatch, delivery note and cancel of the balance', async () => {
    const dialog = await startOperation(page, 'sale');
    await dialog.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await dialog.getByLabel('Customer name').fill('Walk-in Customer');
    await dialog.getByLabel('Reference').fill('SO-1');
    await chooseOption(dialog.getByLabel('Product 1'), { label: 'SKU-102 / Paper Cups 12oz (pack)' });
    await dialog.getByLabel('Quantity').fill('3');
    const ordersBefore = sentOperations('multi_order').length;
    await submitOperation(page, 'Reserve sales order');
    await until(() => sentOperations('multi_order').length > ordersBefore, 'the sales order was sent');
    check(sentOperations('multi_order').at(-1).operation.partner_id === null, 'typed name sends no partner id');
    const row = page.locator('tr', { hasText: 'SO-1' });
    await expectText(row, 'SKU-102 0/3');
    await expectText(page.locator('tr', { hasText: 'Main store' }).filter({ hasText: 'SKU-102' }), '3');

    const dispatch = await startOperation(page, 'fulfill');
    await chooseOption(dispatch.getByLabel('Open order'), { label: 'SO-1 / Walk-in Customer / Dispatch' });
    await dispatch.getByLabel('SKU-102 (3 outstanding)').fill('2');
    await submitOperation(page, 'Receive or dispatch order');
    await expectText(row, 'SKU-102 2/3');
    await row.getByText('Delivery Notes').click();
    await row.getByRole('button', { name: /^Print DN-\d+$/ }).click();
    const note = await openPreview(page, 'Delivery Note');
    await expectText(note.frame.locator('th'), 'Dispatched');
    await expectText(note.frame.locator('.refs'), 'SO-1');
    await closePreview(page, note.preview);

    const cancel = await startOperation(page, 'cancel');
    await chooseOption(cancel.getByLabel('Open order line'), { label: 'SO-1 / SKU-102 / 1 outstanding' });
    await submitOperation(page, 'Cancel order balance');
    await expectText(row, 'SKU-102 2/3 (Cancelled)');
  }],
  ['a refused operation keeps the dialog, its values and the focus; a failed scan keeps the product', async () => {
    const dialog = await startOperation(page, 'issue');
    // The dialog opens with the focus on its product selection, which lists
    // the products at the first key: a SKU typed straight away chooses it.
    const chosen = dialog.getByLabel('Product');
    await until(() => chosen.evaluate((element) => element === document.activeElement), 'the product selection has the focus');
    await page.keyboard.type('SKU-102');
    await expectValue(() => chosen.locator('option:checked').innerText(), 'SKU-102 / Paper Cups 12oz', 'the typed SKU chosen');
    await dialog.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await dialog.getByLabel('Reference').fill('Too many');
    await dialog.getByLabel('Units').fill('100000');
    // Sent with Enter from the units, as a person types it: the save
    // disables the field, and the refusal gives the focus back to it.
    await dialog.getByLabel('Units').press('Enter');
    await expectText(dialog.getByRole('alert'), 'Insufficient');
    check((await dialog.getByLabel('Units').inputValue()) === '100000', 'units kept');
    await expectValue(() => page.evaluate(() => document.activeElement?.getAttribute('name')), 'quantity', 'focus back on the units after the refusal');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    const receive = await startOperation(page, 'receive');
    await expectValue(() => page.evaluate(() => document.activeElement?.closest('label')?.textContent), 'Scan barcode or SKU', 'focus in the scan field');
    const product = receive.getByLabel('Product');
    // Chosen from the keyboard: Tab into the selection, then the arrow keys
    // go through every product.
    const first = await product.locator('option:checked').innerText();
    await receive.getByRole('button', { name: 'Find product' }).focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    await until(async () => (await product.locator('option:checked').innerText()) !== first, 'the next product chosen by its arrow key');
    await page.keyboard.press('ArrowUp');
    await expectValue(() => product.locator('option:checked').innerText(), first, 'the first product chosen again');
    await chooseOption(product, { label: 'SKU-102 / Paper Cups 12oz' });
    const scan = receive.getByLabel('Scan barcode or SKU');
    await scan.fill('no-such-code');
    await scan.press('Enter');
    await expectText(receive.getByRole('alert'), 'No active product matches that barcode or SKU.');
    check((await product.locator('option:checked').innerText()) === 'SKU-102 / Paper Cups 12oz', 'product kept');
    await scan.fill('  890100001012 ');
    await scan.press('Enter');
    await expectValue(() => product.locator('option:checked').innerText(), 'SKU-101 / Sample Arabica Beans', 'scanned product chosen');
    await expectValue(() => page.evaluate(() => document.activeElement?.getAttribute('name')), 'quantity', 'focus on units');
    check(sentOperations('move').length === 1, 'Enter never submitted');
    await page.keyboard.press('Escape');
    await receive.waitFor({ state: 'detached' });
  }],
  ['a stale count is refused while polling is off, and a change by another run shows after reload', async () => {
    const login = await stockpipe({ command: 'auth', auth: { action: 'login', email: EMAIL, password: PASSWORD }, session: null });
    const token = login.token;
    await setManualRefresh(page, login.user.id);
    const dialog = await startOperation(page, 'count');
    await dialog.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await chooseOption(dialog.getByLabel('Product'), { label: 'SKU-101 / Sample Arabica Beans' });
    await expectText(dialog.locator('.recorded-on-hand'), 'Recorded on hand: 29');
    /** @type {{ products: { id: number, sku: string }[], operations: { locations: { id: number, name: string }[] } }} */
    const snapshot = await stockpipe({ command: 'snapshot', session: token });
    const product = snapshot.products.find((item) => item.sku === 'SKU-101');
    const place = snapshot.operations.locations.find((item) => item.name === 'Main store');
    check(product && place, 'SKU-101 and Main store are in the snapshot');
    await stockpipe({ command: 'warehouse_operation', operation: { action: 'move', product: product.id, location: place.id, quantity: 5, reference: 'Other desk' }, session: token });
    await dialog.getByLabel('Physical count', { exact: true }).fill('30');
    await dialog.getByLabel('Reference').fill('CNT-1');
    await dialog.getByRole('button', { name: 'Record physical count', exact: true }).click();
    await expectText(dialog.getByRole('alert'), 'Balance changed. Refresh before recounting.');
    check((await dialog.getByLabel('Physical count', { exact: true }).inputValue()) === '30', 'count kept');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await refreshNow(page);
    const again = await startOperation(page, 'count');
    await again.getByLabel('Stock location').selectOption({ label: 'Main store' });
    await chooseOption(again.getByLabel('Product'), { label: 'SKU-101 / Sample Arabica Beans' });
    await expectText(again.locator('.recorded-on-hand'), 'Recorded on hand: 34');
    await again.getByLabel('Physical count', { exact: true }).fill('30');
    await again.getByLabel('Reference').fill('CNT-2');
    await submitOperation(page, 'Record physical count');
    await expectText(page.locator('tr', { hasText: 'CNT-2' }), '-4');
    await screenshots(page, 'warehouse-page');
  }],
  ['partner rename keeps its orders, a kind change moves it, delete removes it', async () => {
    await goTo(page, 'Partners');
    const row = () => page.locator('tr', { hasText: /Acme/ });
    await expectText(row().locator('summary'), '1 orders');
    await row().getByRole('button', { name: 'Edit partner' }).click();
    const dialog = page.getByRole('dialog', { name: 'Edit Acme Supplies' });
    await dialog.getByLabel('Company / Contact Name').fill('Acme Holdings');
    await dialog.getByLabel('Notes').fill('Net 30');
    await dialog.getByRole('button', { name: 'Save partner' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expectText(row().locator('strong'), 'Acme Holdings');
    await expectText(row().locator('summary'), '1 orders');
    await row().locator('summary').click();
    await expectText(row().locator('li'), 'PO-100');
    await screenshots(page, 'partners-page');
    await row().getByRole('button', { name: 'Edit partner' }).click();
    const kind = page.getByRole('dialog', { name: 'Edit Acme Holdings' });
    await kind.getByLabel('Type').selectOption('customer');
    await kind.getByRole('button', { name: 'Save partner' }).click();
    await kind.waitFor({ state: 'detached' });
    await expectText(page.getByRole('tab', { name: /Suppliers \(0\)/ }), 'Suppliers (0)');
    check((await page.getByRole('tab', { name: /Suppliers/ }).getAttribute('aria-selected')) === 'true', 'tab stays');
    await page.getByRole('tab', { name: /Customers/ }).click();
    page.once('dialog', (confirm) => confirm.dismiss());
    await row().getByRole('button', { name: 'Delete partner' }).click();
    check((await row().count()) === 1, 'declined: kept');
    page.once('dialog', (confirm) => {
      check(confirm.message() === 'Delete Acme Holdings? Existing orders will keep their partner name.', confirm.message());
      confirm.accept();
    });
    const deletes = sentOperations('delete_partner').length;
    await row().getByRole('button', { name: 'Delete partner' }).click();
    await row().waitFor({ state: 'detached' });
    await until(async () => sentOperations('delete_partner').length === deletes + 1, 'one delete sent');
  }],
  ['by keyboard, a partner save or delete gives the focus back to the button used, or to the one in its place', async () => {
    await goTo(page, 'Partners');
    await page.getByRole('tab', { name: /Suppliers/ }).click();
    const names = ['Focus Alpha', 'Focus Bravo', 'Focus Charlie'];
    for (const name of names) {
      await page.getByRole('button', { name: 'Add supplier' }).click();
      const add = page.getByRole('dialog', { name: 'Add supplier' });
      await add.getByLabel('Company / Contact Name').fill(name);
      await add.getByRole('button', { name: 'Save partner' }).click();
      await add.waitFor({ state: 'detached' });
    }
    const row = (/** @type {string} */ name) => page.locator('tr', { hasText: name });
    const listed = () => page.evaluate(() => [...document.querySelectorAll('.partners-panel tbody tr strong')].map((strong) => strong.textContent).filter((name) => name?.startsWith('Focus ')));
    await expectValue(listed, names, 'the three suppliers listed');
    const focusOn = () => page.evaluate(() => {
      const active = document.activeElement;
      return active === null || active === document.body ? 'nothing' : `${active.closest('tr')?.querySelector('strong')?.textContent} ${active.getAttribute('aria-label')}`;
    });
    /** @param {string} name @param {string} button */
    const press = async (name, button) => {
      await row(name).getByRole('button', { name: button }).focus();
      await page.keyboard.press('Enter');
    };
    /** @param {string} name @param {(dialog: import('playwright-core').Locator) => Promise<void>} change */
    const edit = async (name, change) => {
      await press(name, 'Edit partner');
      const dialog = page.getByRole('dialog', { name: `Edit ${name}` });
      await dialog.waitFor();
      await change(dialog);
      await dialog.waitFor({ state: 'detached' });
    };
    /** @type {[title: string, act: () => Promise<void>, expected: string][]} */
    const cases = [
      ['an edit saved with Enter in the name', () => edit('Focus Bravo', async () => {
        await page.keyboard.press('End');
        await page.keyboard.press('Enter');
      }), 'Focus Bravo Edit partner'],
      ['an edit saved with its button', () => edit('Focus Bravo', async (dialog) => {
        await dialog.getByLabel('Notes').focus();
        await page.keyboard.type('kept');
        await dialog.getByRole('button', { name: 'Save partner' }).focus();
        await page.keyboard.press('Enter');
      }), 'Focus Bravo Edit partner'],
      ['an edit that moves the partner to the customers, to the row after it', () => edit('Focus Bravo', async (dialog) => {
        await dialog.getByLabel('Type').selectOption('customer');
        await dialog.getByRole('button', { name: 'Save partner' }).focus();
        await page.keyboard.press('Enter');
      }), 'Focus Charlie Edit partner'],
      ['a delete, to the row after it', async () => {
        page.once('dialog', (confirm) => confirm.accept());
        await press('Focus Alpha', 'Delete partner');
        await row('Focus Alpha').waitFor({ state: 'detached' });
      }, 'Focus Charlie Delete partner'],
    ];
    for (const [title, act, expected] of cases) {
      await act();
      /** @type {unknown} */
      let last;
      await until(async () => (last = await focusOn()) === expected, () => `${title}: focus on ${expected} (on ${JSON.stringify(last)})`);
    }
    await expectValue(listed, ['Focus Charlie'], 'one supplier left');
  }],
  ['one code that cannot be printed stops the whole sheet', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    await dialog.locator('input[type=file]').setInputFiles({ name: 'c.csv', mimeType: 'text/csv', buffer: Buffer.from('name,sku,barcode\nCafé,CAF-1,café') });
    await dialog.getByRole('button', { name: 'Import 1 products' }).click();
    await dialog.waitFor({ state: 'detached' });
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Print product labels' }).click();
    await expectText(page.getByRole('alert'), 'Printable barcodes require printable ASCII characters.');
    check((await page.locator('dialog.print-preview').count()) === 0, 'no sheet');
  }],
  ['a 5,000-row spreadsheet catalogue previews and imports, existing SKUs skipped', async () => {
    await goTo(page, 'Products');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    await dialog.locator('input[type=file]').setInputFiles({ name: 'big.csv', mimeType: 'text/csv', buffer: Buffer.from(spreadsheetCatalogue(5000)) });
    await dialog.locator('p').filter({ hasText: 'Showing 8 of 5000 rows.' }).waitFor({ timeout: SLOW_WORK_MS });
    check((await dialog.locator('tbody tr').count()) === 8, 'eight preview rows');
    await expectText(dialog.locator('tbody tr').nth(1), 'Item 1, "large"');
    const answer = page.waitForResponse(
      (response) => response.url().endsWith('/api/inventory') && (response.request().postData() ?? '').includes('"import_products"'),
      { timeout: SLOW_WORK_MS },
    );
    const toasts = await recordToasts(page);
    await dialog.getByRole('button', { name: 'Import 5000 products' }).click();
    const result = (await (await answer).json()).data;
    check(result.imported === 4998 && result.skipped === 2 && result.movements_created === 4997, `import result: ${JSON.stringify(result)}`);
    await toasts.shown('Imported 4998 products, posted 4997 opening balances, skipped 2 rows');
    await dialog.waitFor({ state: 'detached', timeout: SLOW_WORK_MS });
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
  }],
  ['the browser’s find meets a stock row of that catalogue far below the window, and the page draws it where it was found', async () => {
    await goTo(page, 'Warehouse');
    const stock = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Stock by location' }) });
    await stock.locator('tbody tr[aria-rowindex]').first().waitFor();
    await page.evaluate(() => window.scrollTo(0, 0));
    await stock.locator('tbody tr').filter({ hasText: 'SKU-4987' }).waitFor({ state: 'detached' });
    await until(() => findInPage(page, 'SKU-4987'), 'find meets SKU-4987 in the stock list');
    await until(() => rowInView(page, 'section', 'SKU-4987'), 'the stock row found is drawn in view');
    await page.evaluate(() => window.getSelection()?.removeAllRanges());
    await page.evaluate(() => window.scrollTo(0, 0));
  }],
  ['in the smallest window, the first row’s actions of every table with row actions are in view and take a click where they stand', async () => {
    await goTo(page, 'Partners');
    await page.getByRole('tab', { name: /Suppliers/ }).click();
    await page.getByRole('button', { name: 'Add supplier' }).click();
    const add = page.getByRole('dialog', { name: 'Add supplier' });
    await add.getByLabel('Company / Contact Name').fill('Colombo Tools & Hardware (Pvt) Ltd');
    await add.getByLabel('Phone').fill('+94 11 234 5678');
    await add.getByLabel('Email').fill('orders@colombotools.example.lk');
    await add.getByLabel('Address').fill('No. 45, Main Street, Pettah, Colombo 11');
    await add.getByRole('button', { name: 'Save partner' }).click();
    await add.waitFor({ state: 'detached' });
    await expectText(page.locator('td strong'), 'Colombo Tools');
    await page.setViewportSize({ width: 900, height: 650 });
    try {
      const orders = () => page.locator('section.panel', { has: page.getByRole('heading', { name: 'Purchase and sales orders' }) });
      // Each page's table, and what a click on its first row's first control
      // opens: a dialog, or the order's list of notes.
      /** @type {[page: string, panel: () => Locator, opens: Locator][]} */
      const tables = [
        ['Products', () => page.locator('section.panel', { has: page.getByRole('heading', { name: 'Product catalogue' }) }), page.locator('dialog[open]')],
        ['Partners', () => page.locator('section.panel', { has: page.getByRole('tablist', { name: 'Partner directory' }) }), page.locator('dialog[open]')],
        ['Warehouse', orders, orders().locator('tbody tr').first().locator('details[open]')],
      ];
      for (const [name, panel, opens] of tables) {
        await goTo(page, name);
        await panel().locator('tbody tr').first().waitFor();
        // The actions are pinned once the page has seen its table overflow.
        /** @type {Awaited<ReturnType<typeof firstRowControls>> | undefined} */
        let seen;
        await until(async () => {
          seen = await firstRowControls(panel());
          return seen.controls.length > 0 && seen.controls.every((control) => control.inView && control.hit);
        }, () => `${name}: the first row's controls are in view and on top where they stand: ${JSON.stringify(seen?.controls)}`);
        const { wider, scrolledSideways, controls } = /** @type {Awaited<ReturnType<typeof firstRowControls>>} */ (seen);
        // A table that fits proves nothing here: these are wider than their box at 900 px.
        check(wider, `the ${name} table is wider than its box at 900 px`);
        check(scrolledSideways === 0, `${name}: the table is not scrolled sideways`);
        // A real click at the first control's place opens what it opens.
        const first = /** @type {{ x: number, y: number, name: string }} */ (controls[0]);
        await page.mouse.click(first.x, first.y);
        await opens.waitFor();
        if ((await page.locator('dialog[open]').count()) > 0) {
          await page.keyboard.press('Escape');
          await opens.waitFor({ state: 'detached' });
        }
      }

      // By keyboard, a control left of the pinned actions is scrolled sideways
      // into view clear of them: the first supplier's order list.
      await goTo(page, 'Partners');
      const partners = page.locator('section.panel', { has: page.getByRole('tablist', { name: 'Partner directory' }) });
      const edit = partners.locator('tbody tr').first().getByRole('button', { name: 'Edit partner' });
      await edit.focus();
      await page.keyboard.press('Shift+Tab');
      const summary = partners.locator('tbody tr').first().locator('summary');
      await until(() => summary.evaluate((element) => element === document.activeElement), 'Shift+Tab from Edit reaches the order list');
      const clearOfPinned = () =>
        summary.evaluate((element) => {
          const place = element.getBoundingClientRect();
          return element.contains(document.elementFromPoint(place.left + 2, place.top + place.height / 2)) &&
            element.contains(document.elementFromPoint(place.right - 2, place.top + place.height / 2));
        });
      await until(clearOfPinned, 'the focused order list is in view and not under the pinned actions');

      // Focused while the table still fitted, then the window made the
      // smallest: as the actions are pinned, the order list is moved clear.
      const wrap = partners.locator('.table-wrap');
      await page.setViewportSize({ width: 1440, height: 960 });
      await until(() => wrap.evaluate((element) => !element.hasAttribute('data-overflowing')), 'the partners table fits at 1440 px');
      await summary.focus();
      await page.setViewportSize({ width: 900, height: 650 });
      await until(() => wrap.evaluate((element) => element.hasAttribute('data-overflowing')), 'the partners table is pinned again at 900 px');
      await until(clearOfPinned, 'the order list focused before the actions were pinned is moved clear of them');
    } finally {
      await page.setViewportSize({ width: 1440, height: 960 });
    }
  }],
]);

await world.stop();
process.exit(failed === 0 ? 0 : 1);
