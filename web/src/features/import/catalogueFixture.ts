// A large catalogue in the spreadsheet CSV dialect (Python's csv module's
// "excel": a field is quoted only when it holds a comma, a quote or a line
// break, quotes doubled, CR LF after every record), with a byte-order mark
// as spreadsheet programs write it. For the reader's tests and the import's
// end-to-end run.

function field(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function spreadsheetCatalogue(count: number): string {
  const header = ['sku', 'name', 'category', 'unit', 'barcode', 'minimum', 'cost_price', 'selling_price', 'opening_stock'];
  const records = Array.from({ length: count }, (_, index) => [
    `SKU-${index}`,
    `Item ${index}, "large"\nsecond line`,
    `Cat ${index % 10}`,
    'pcs',
    String(8900000000000 + index),
    String(index % 5),
    (index / 100).toFixed(2),
    (index / 50).toFixed(2),
    String(index),
  ]);
  return `\uFEFF${[header, ...records].map((record) => `${record.map(field).join(',')}\r\n`).join('')}`;
}
