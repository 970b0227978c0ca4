// A fresh snapshot worker reads a made-up answer a few times before it is
// asked anything, so that the script engine has compiled the reading of
// an answer's rows by the time a real one of tens of megabytes arrives.
// Each worker is new (it is ended after each read to give its memory back),
// and a cold one reads the first megabytes of an answer several times
// slower than it reads the rest: that cost fell on the person waiting for
// every changed refresh. Here it falls on the worker while it waits for its
// next read. Nothing read here is kept or sent.
import { movementsPiece, type SnapshotPiece } from './snapshotAnswer';
import { MovementSplitter } from './snapshotStream';

// The parts an answer's bytes arrive in, as the shell's socket sends them.
// A small answer read many times: the engine compiles what runs often,
// and the worker keeps next to no memory from it while it waits.
const PART_BYTES = 16 * 1024;
const MOVEMENTS = 400;
const ROUNDS = 50;

// An answer in the service's own form (members in the order the service
// writes them, no whitespace), its movements newest first and its texts
// repeating as a shop's do, with a few of several bytes.
export function madeUpAnswer(movements = MOVEMENTS): string {
  const products = 200;
  const rows: string[] = [];
  const start = Date.UTC(2026, 0, 1);
  for (let at = movements - 1; at >= 0; at -= 1) {
    const product = at % products;
    rows.push(
      JSON.stringify({
        adjustment_code: at % 7 === 0 ? 'DAMAGED' : null,
        created_at: new Date(start + Math.floor(at / 3) * 1000).toISOString(),
        id: at + 1,
        location: `Shelf ${at % 12}`,
        name: product % 9 === 0 ? `Thé vert ${product}` : `Product ${product}`,
        quantity: at % 5 === 0 ? -(at % 13) : at % 40,
        reason: at % 3 === 0 ? 'Sale' : 'Receipt',
        sku: `SKU-${product}`,
      }),
    );
  }
  const balances = Array.from({ length: 150 }, (_, at) => ({ location: `Shelf ${at % 12}`, on_hand: at, sku: `SKU-${at}` }));
  const orders = Array.from({ length: 50 }, (_, at) => ({ id: at + 1, lines: [{ quantity: 2, sku: `SKU-${at}` }], status: 'open' }));
  const items = Array.from({ length: products }, (_, at) => ({ id: at + 1, name: `Product ${at}`, sku: `SKU-${at}` }));
  const rest = JSON.stringify({ operations: { balances, orders }, products: items });
  return `{"movements":[${rows.join(',')}],${rest.slice(1)}`;
}

// Reads the made-up answer as a changed one is read, many times over, a
// round at a time through `schedule` (at once by default), so that a read
// asked meanwhile waits for one round at most: once `stop` says so, the
// rounds left are not read.
export function warmUpReading(schedule: (round: () => void) => void = (round) => round(), stop: () => boolean = () => false): void {
  const bytes = new TextEncoder().encode(madeUpAnswer());
  const parts: Uint8Array[] = [];
  for (let at = 0; at < bytes.length; at += PART_BYTES) parts.push(bytes.slice(at, at + PART_BYTES));
  let rounds = 0;
  const round = () => {
    if (rounds >= ROUNDS || stop()) return;
    rounds += 1;
    const pieces: SnapshotPiece[] = [];
    const splitter = new MovementSplitter((read) => {
      if ('movements' in read) pieces.push(movementsPiece(read.movements));
      else if ('pieces' in read) pieces.push(...read.pieces);
    });
    for (const part of parts) splitter.push(part);
    splitter.finish();
    schedule(round);
  };
  round();
}
