// A list kept as the same array while each new one holds the same items,
// the same objects in the same order. A snapshot's lists are new arrays at
// every load, yet most of their rows are the very objects of the last load
// (the reading takes again the rows of every piece whose bytes did not
// change): what a page works out from such a list (orders grouped, a
// table's sizes) is then not worked out again. One pass of comparisons.
import { useRef } from 'react';

export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

export function useSameList<List extends readonly unknown[]>(list: List): List {
  const kept = useRef(list);
  if (!sameItems(kept.current, list)) kept.current = list;
  return kept.current;
}
