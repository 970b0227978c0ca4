// Plays ArrayBuffer.transfer(0) as the web view does when the page gives a
// buffer's memory back: the buffer's bytes are written over, so that a
// view still read after shows it, and the buffer is kept in `given`.
// `restore` puts back the runtime's own transfer, if it has one.
export function watchGivenBack(fill = 0x2c): { given: ArrayBuffer[]; restore: () => void } {
  const given: ArrayBuffer[] = [];
  const native = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'transfer');
  Object.defineProperty(ArrayBuffer.prototype, 'transfer', {
    configurable: true,
    value(this: ArrayBuffer, length?: number) {
      if (length !== 0) throw new Error(`a transfer to ${length} bytes, not to none`);
      new Uint8Array(this).fill(fill);
      given.push(this);
      return new ArrayBuffer(0);
    },
  });
  return {
    given,
    restore: () => {
      if (native === undefined) delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer;
      else Object.defineProperty(ArrayBuffer.prototype, 'transfer', native);
    },
  };
}
