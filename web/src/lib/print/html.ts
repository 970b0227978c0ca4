// The one way generated documents are written: a tagged template that
// escapes every interpolated value. Only fragments it produced itself, and
// barcode drawings made by the page's own Code 128 writer, pass unescaped.
// Pure functions.

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const trusted = Symbol('markup');

// Markup that is already safe to write as it stands.
export interface Markup {
  readonly [trusted]: string;
}

function markup(text: string): Markup {
  return { [trusted]: text };
}

export type Interpolation = string | number | Markup | Markup[] | null | undefined | false;

function render(value: Interpolation): string {
  if (value === null || value === undefined || value === false) return '';
  if (Array.isArray(value)) return value.map((item) => item[trusted]).join('');
  if (typeof value === 'object') return value[trusted];
  return escapeHtml(String(value));
}

export function html(strings: TemplateStringsArray, ...values: Interpolation[]): Markup {
  let text = strings[0] ?? '';
  values.forEach((value, index) => {
    text += render(value) + (strings[index + 1] ?? '');
  });
  return markup(text);
}

export function markupText(value: Markup): string {
  return value[trusted];
}

// For the Code 128 writer alone, whose drawing is built from numbers.
export function trustedBarcode(svg: string): Markup {
  return markup(svg);
}

// Money from a number only: two decimals, no grouping.
export function money(value: number): string {
  return value.toFixed(2);
}
