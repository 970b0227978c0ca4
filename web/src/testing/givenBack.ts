// Plays ArrayBuffer.transfer(0) as the web view does when the page gives a
// buffer's memory back: the buffer's bytes are written over with commas,
// so that a view still read after shows it, and the buffer is kept in
// `given`; with `refuse`, as a web view that will not give a buffer up:
// the call throws, and the buffer is kept in `given` all the same.
// `restore` puts back the runtime's own transfer, if it has one.
export function watchGivenBack({ refuse = false } = {}): { given: ArrayBuffer[]; restore: () => void } {
  const given: ArrayBuffer[] = [];
  const native = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'transfer');
  Object.defineProperty(ArrayBuffer.prototype, 'transfer', {
    configurable: true,
    value(this: ArrayBuffer, length?: number) {
      if (length !== 0) throw new Error(`a transfer to ${length} bytes, not to none`);
      given.push(this);
      if (refuse) throw new TypeError('Cannot transfer a non-detachable ArrayBuffer');
      new Uint8Array(this).fill(0x2c);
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
