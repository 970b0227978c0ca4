// Number and date forms of the workspace, all in the web view's default
// locale: whole numbers grouped, catalogue prices with two decimals and no
// grouping, money with two decimals and grouping, dates in local time.

const whole = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
const price = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false });
const money = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const dateTime = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

export function formatWhole(value: number): string {
  return whole.format(value);
}

export function formatPrice(value: number): string {
  return price.format(value);
}

export function formatMoney(value: number): string {
  return money.format(value);
}

export function formatDateTime(iso: string): string {
  const time = Date.parse(iso);
  return Number.isNaN(time) ? iso : dateTime.format(time);
}
