// The apostrophe that keeps a spreadsheet from reading a CSV field as a
// formula: put in front by the exports, taken off again by the catalogue
// import, so that a products report imports back as the catalogue it came
// from. Pure functions.

// A field starting with one of these would be read as a formula.
const FORMULA_STARTS = new Set(['=', '+', '-', '@', '\t', '\r']);

// A sign, digits and at most one decimal point: a spreadsheet reads it as
// the number it is, never as a formula, so it stays summable.
const PLAIN_NUMBER = /^[+-]?[0-9]+(\.[0-9]+)?$/;

export function guardFormula(text: string): string {
  return FORMULA_STARTS.has(text.charAt(0)) && !PLAIN_NUMBER.test(text) ? `'${text}` : text;
}

// One leading apostrophe goes when the guard could have put it there. The
// CSV reader turns every CR into LF, so a guarded CR arrives as an LF.
export function dropFormulaGuard(text: string): string {
  const next = text.charAt(1);
  return text.startsWith("'") && (FORMULA_STARTS.has(next) || next === '\n') ? text.slice(1) : text;
}
