// For the tests: a member's bytes cut whole by a MemberCutter.
import { MemberCutter } from './memberCutter';
import type { SnapshotPiece } from './snapshotAnswer';

// Its name and pieces, or null where it is not cut (it is then parsed
// whole).
export function memberTextPieces(bytes: Uint8Array, rows: number): { name: string; pieces: SnapshotPiece[] } | null {
  const pieces: SnapshotPiece[] = [];
  try {
    const cutter = new MemberCutter(rows, (piece) => pieces.push(piece));
    cutter.add(bytes);
    const name = cutter.end();
    return name === null ? null : { name, pieces };
  } catch {
    return null;
  }
}
