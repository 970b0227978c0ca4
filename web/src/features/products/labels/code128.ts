// Code 128, code set B: draws a text as an inline SVG barcode. The pattern
// table is the symbology's own (bar and space widths in modules, bar
// first). Pure functions.

export const BARCODE_FAILURE = 'Printable barcodes require printable ASCII characters.';

// Values 0 to 105, then the stop pattern at 106.
export const CODE128_PATTERNS: readonly string[] = [
  '212222', '222122', '222221', '121223', '121322', '131222', '122213', '122312', '132212', '221213',
  '221312', '231212', '112232', '122132', '122231', '113222', '123122', '123221', '223211', '221132',
  '221231', '213212', '223112', '312131', '311222', '321122', '321221', '312212', '322112', '322211',
  '212123', '212321', '232121', '111323', '131123', '131321', '112313', '132113', '132311', '211313',
  '231113', '231311', '112133', '112331', '132131', '113123', '113321', '133121', '313121', '211331',
  '231131', '213113', '213311', '213131', '311123', '311321', '331121', '312113', '312311', '332111',
  '314111', '221411', '431111', '111224', '111422', '121124', '121421', '141122', '141221', '112214',
  '112412', '122114', '122411', '142112', '142211', '241211', '221114', '413111', '241112', '134111',
  '111242', '121142', '121241', '114212', '124112', '124211', '411212', '421112', '421211', '212141',
  '214121', '412121', '111143', '111341', '131141', '114113', '114311', '411113', '411311', '113141',
  '114131', '311141', '411131', '211412', '211214', '211232', '2331112',
];

const START_B = 104;
const STOP = 106;
const QUIET_ZONE = 10;
const HEIGHT = 48;
const MILLIMETRES_PER_MODULE = 0.264;

// The symbol values: start B, the characters, the check value, stop.
export function code128Symbols(text: string): number[] {
  if (!/^[\x20-\x7e]+$/.test(text)) throw new Error(BARCODE_FAILURE);
  const values = Array.from(text, (character) => character.charCodeAt(0) - 32);
  const check = values.reduce((sum, value, index) => sum + value * (index + 1), START_B) % 103;
  return [START_B, ...values, check, STOP];
}

export function code128Svg(text: string): string {
  let x = QUIET_ZONE;
  const bars: string[] = [];
  for (const symbol of code128Symbols(text)) {
    const pattern = CODE128_PATTERNS[symbol];
    if (pattern === undefined) throw new Error(BARCODE_FAILURE);
    Array.from(pattern, Number).forEach((width, position) => {
      if (position % 2 === 0) bars.push(`<rect x="${x}" y="0" width="${width}" height="${HEIGHT}"/>`);
      x += width;
    });
  }
  const total = x + QUIET_ZONE;
  // Number's own text form is the shortest one that reads back the same.
  const style = `width:${total * MILLIMETRES_PER_MODULE}mm;max-width:100%;height:13mm`;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${total} ${HEIGHT}" style="${style}" ` +
    `preserveAspectRatio="none" aria-hidden="true">${bars.join('')}</svg>`
  );
}
