// Types for the second Code 128 implementation the tests compare with.
declare module 'jsbarcode/bin/barcodes/CODE128/index.js' {
  export class CODE128B {
    constructor(text: string, options: object);
    encode(): { data: string };
  }
}
