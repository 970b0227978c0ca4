// Purchase orders, goods received notes and delivery notes: assembled from
// the snapshot and written as complete HTML documents through the escaped
// template. Pure except `printOrderDocument`, which opens the preview.
import type { DocumentRow, FulfillmentRow, LocationRow, OrderRow, PartnerRow, ProductRow } from '@/lib/snapshot';
import { centsText, lineTotalCents, sumCents, unitPriceText } from './amounts';
import { html, markupText, openPrintPreview } from '@/lib/print';
import { documentOf, groupReference } from './orderGroups';

export type DocumentTitle = 'Purchase Order' | 'Goods Received Note' | 'Delivery Note';

export interface DocumentLine {
  order: OrderRow;
  product?: ProductRow;
  fulfilledQuantity?: number;
}

export interface OrderDocument {
  docTitle: DocumentTitle;
  businessName: string;
  reference: string;
  orderReference?: string;
  partnerName: string;
  partner?: PartnerRow;
  locationName: string;
  notes?: string;
  createdAt?: string;
  historical: boolean;
  lines: DocumentLine[];
}

export interface DocumentSources {
  products: ProductRow[];
  documents: DocumentRow[];
  partners: PartnerRow[];
  locations: LocationRow[];
  businessName: string;
}

export function batchNumberText(kind: OrderRow['kind'], batch: number): string {
  return `${kind === 'purchase' ? 'GRN' : 'DN'}-${batch}`;
}

// `lines` must not be empty; `batchRows` is given for a batch note only.
export function assembleOrderDocument(
  sources: DocumentSources,
  lines: OrderRow[],
  docTitle: DocumentTitle,
  batch?: { batch: number; rows: FulfillmentRow[] },
): OrderDocument {
  const first = lines[0];
  if (first === undefined) throw new Error('An order document needs at least one order line.');
  const document = documentOf(first, sources.documents);
  const partnerKind = first.kind === 'purchase' ? 'supplier' : 'customer';
  const candidates = sources.partners.filter((partner) => partner.kind === partnerKind);
  const partner =
    document && document.partner_id !== null
      ? candidates.find((candidate) => candidate.id === document.partner_id)
      : candidates.find((candidate) => candidate.name.toLowerCase() === first.partner.toLowerCase());
  const reference = groupReference(first, sources.documents);
  const batchRows = batch?.rows ?? [];
  return {
    docTitle,
    businessName: sources.businessName,
    reference: batch ? batchNumberText(first.kind, batch.batch) : reference,
    orderReference: batch ? reference : undefined,
    partnerName: first.partner,
    partner,
    locationName: sources.locations.find((location) => location.id === first.location)?.name ?? '',
    notes: document?.notes,
    createdAt: batch ? batchRows[0]?.created_at : docTitle === 'Purchase Order' ? document?.created_at : undefined,
    historical: docTitle !== 'Purchase Order' && batchRows.length === 0,
    lines: lines.map((order) => ({
      order,
      product: sources.products.find((product) => product.id === order.product),
      fulfilledQuantity: batch ? batchRows.find((row) => row.order_id === order.id)?.quantity : undefined,
    })),
  };
}

// SQLite's "YYYY-MM-DD HH:MM:SS" carries no zone but is UTC.
export function readDocumentDate(text: string): Date {
  return new Date(text.includes('T') ? text : `${text.replace(' ', 'T')}Z`);
}

export function unitPrice(line: DocumentLine): number {
  return line.order.unit_price ?? line.product?.cost_price ?? 0;
}

function lineQuantity(line: DocumentLine, purchaseOrder: boolean): number {
  if (purchaseOrder) return line.order.ordered;
  return line.fulfilledQuantity ?? line.order.fulfilled;
}

const DOCUMENT_STYLE = html`<style>
body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif; margin: 28px; color: #111; }
.head { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid #111; padding-bottom: 14px; margin-bottom: 18px; }
h1 { margin: 0; font-size: 22px; }
.business { font-size: 10px; letter-spacing: 0.1em; color: #555; text-transform: uppercase; }
.refs { text-align: right; font-size: 13px; }
.boxes { display: grid; grid-template-columns: 1fr 1fr; gap: 16px; margin-bottom: 20px; font-size: 13px; }
.box { border: 1px solid #ddd; border-radius: 6px; padding: 10px 12px; }
.box h3 { margin: 0 0 6px; font-size: 11px; text-transform: uppercase; color: #555; }
table { width: 100%; border-collapse: collapse; margin-bottom: 20px; font-size: 13px; }
th, td { border-bottom: 1px solid #e2e2e2; padding: 8px 6px; text-align: left; }
th { font-size: 11px; text-transform: uppercase; color: #555; border-bottom: 2px solid #111; }
.number { text-align: right; font-variant-numeric: tabular-nums; }
small { color: #555; }
.total { font-weight: bold; font-size: 14px; text-align: right; margin-top: 8px; }
.notes { margin-top: 16px; font-size: 12px; color: #444; background: #f8f8f8; padding: 10px; border-radius: 6px; }
.signatures { display: grid; grid-template-columns: 1fr 1fr; gap: 40px; margin-top: 48px; }
.signatures div { border-top: 1px solid #333; padding-top: 6px; font-size: 12px; color: #555; }
@media print { body { margin: 12mm; } }
</style>`;

// `now` and `formatDate` are the clock and the web view's locale format.
export function orderDocumentHtml(
  document: OrderDocument,
  now: Date = new Date(),
  formatDate: (date: Date) => string = (date) => date.toLocaleString(),
  formatQuantity: (value: number) => string = (value) => value.toLocaleString(),
): string {
  const purchaseOrder = document.docTitle === 'Purchase Order';
  const dateText = formatDate(document.createdAt ? readDocumentDate(document.createdAt) : now);
  // The total is the sum of the line totals as printed, so the paper adds up.
  const totalCents = sumCents(document.lines.map((line) => lineTotalCents(unitPrice(line), line.order.ordered)));
  const quantityHeading = purchaseOrder ? 'Ordered' : document.docTitle === 'Goods Received Note' ? 'Received' : 'Dispatched';
  const partner = document.partner;
  const rows = document.lines.map((line, index) => {
    const price = unitPrice(line);
    const product = line.product
      ? html`<strong>${line.product.name}</strong>`
      : html`<strong>Product #${line.order.product}</strong>`;
    return html`<tr><td>${index + 1}</td><td>${product}<br><small>${line.product?.sku ?? ''}</small></td><td>${line.product?.unit ?? 'pcs'}</td><td class="number">${formatQuantity(lineQuantity(line, purchaseOrder))}</td>${
      purchaseOrder && html`<td class="number">${unitPriceText(price)}</td><td class="number">${centsText(lineTotalCents(price, line.order.ordered))}</td>`
    }</tr>`;
  });
  const page = html`<!doctype html>
<html><head><meta charset="utf-8"><title>${document.docTitle} · ${document.reference}</title>${DOCUMENT_STYLE}</head>
<body>
<div class="head"><div><div class="business">${document.businessName || 'QUARNO ORVEX'}</div><h1>${document.docTitle}</h1></div>
<div class="refs"><div><strong>Ref:</strong> ${document.reference}</div>${
    document.orderReference !== undefined && html`<div><strong>Order:</strong> ${document.orderReference}</div>`
  }<div><strong>${document.historical ? 'Printed' : 'Date'}:</strong> ${dateText}</div><div><strong>Location:</strong> ${document.locationName}</div></div></div>
<div class="boxes"><div class="box"><h3>${document.lines[0]?.order.kind === 'purchase' ? 'Supplier' : 'Customer'}</h3><strong>${document.partnerName}</strong>${
    partner?.phone && html`<div>Tel: ${partner.phone}</div>`
  }${partner?.email && html`<div>Email: ${partner.email}</div>`}${partner?.address && html`<div>${partner.address}</div>`}</div>
<div class="box"><h3>Warehouse Destination / Origin</h3><strong>${document.locationName}</strong><div>Total line items: ${document.lines.length}</div></div></div>
${document.historical && html`<p>Historical fulfillment totals recorded before individual notes were added.</p>`}
<table><thead><tr><th>#</th><th>Product / SKU</th><th>Unit</th><th class="number">${quantityHeading}</th>${
    purchaseOrder && html`<th class="number">Unit Cost</th><th class="number">Line Total</th>`
  }</tr></thead><tbody>${rows}</tbody></table>
${purchaseOrder && totalCents > 0 && html`<div class="total">Estimated Total: ${centsText(totalCents)}</div>`}
${document.notes && html`<div class="notes"><strong>Notes:</strong> ${document.notes}</div>`}
<div class="signatures"><div>Prepared by</div><div>Authorized / Received by</div></div>
</body></html>`;
  return markupText(page);
}

export function printOrderDocument(document: OrderDocument): void {
  openPrintPreview(document.docTitle, orderDocumentHtml(document));
}
