// The money a purchase order prints, worked so that the paper adds up: a
// unit price shows the decimals it has (two at least, four at most), each
// line total is that printed price times the quantity rounded to the cent,
// and the estimated total is the sum of the printed line totals. Amounts are
// whole numbers of ten-thousandths and cents, so no binary fraction of a
// price can tip a rounding. Pure functions.

const PRICE_DIGITS = 4;
const PRICE_SCALE = 10 ** PRICE_DIGITS;

// The price in ten-thousandths, as many as are printed.
function priceUnits(price: number): number {
  return Math.round(price * PRICE_SCALE);
}

export function unitPriceText(price: number): string {
  const units = priceUnits(price);
  const digits = units % 100 === 0 ? 2 : units % 10 === 0 ? 3 : 4;
  return (units / PRICE_SCALE).toFixed(digits);
}

// Halves round away from zero, as a person rounds on paper.
export function lineTotalCents(price: number, quantity: number): number {
  const hundredths = (priceUnits(price) * quantity) / 100;
  return Math.sign(hundredths) * Math.round(Math.abs(hundredths));
}

export function centsText(cents: number): string {
  return (cents / 100).toFixed(2);
}
