// What the Warehouse page works out from a snapshot's lists (stock rows,
// order groups, the tables' widest texts, option lists), kept beside the
// list it came from for as long as that list lives. The page is drawn
// afresh at every opening, and for a large workspace working all of it out
// again was most of the time an opening took; on the same snapshot it is
// now looked up. A WeakMap keeps nothing alive: a snapshot that is let go
// takes what was worked out from it along.
export function keptForList<List extends object, Rest extends readonly unknown[], Result>(
  work: (list: List, ...rest: Rest) => Result,
): (list: List, ...rest: Rest) => Result {
  const kept = new WeakMap<List, { rest: Rest; result: Result }>();
  return (list, ...rest) => {
    const known = kept.get(list);
    // The other arguments (a lookup, a second list) must be the very same.
    if (known !== undefined && known.rest.length === rest.length && known.rest.every((value, index) => value === rest[index])) return known.result;
    const result = work(list, ...rest);
    kept.set(list, { rest, result });
    return result;
  };
}

// The lists of the last snapshot the page drew, kept for each workspace
// while the page is closed too: a snapshot's lists are new arrays at every
// load, yet most of their rows are the very objects of the last load (the
// reading takes again the rows of every piece whose bytes did not change),
// and what is worked out from them (keptForList) is found again only under
// the same array. Each list is kept as it was while a new snapshot leaves
// its rows as they were: a receipt changes balances and quantities, and the
// orders, counts and lookups worked out from the other lists stay.
const shownLists = new WeakMap<object, Map<string, readonly unknown[]>>();

export function shownList<List extends readonly unknown[]>(workspace: object, name: string, list: List): List {
  let lists = shownLists.get(workspace);
  if (lists === undefined) {
    lists = new Map();
    shownLists.set(workspace, lists);
  }
  const kept = lists.get(name) as List | undefined;
  if (kept !== undefined && sameItems(kept, list)) return kept;
  lists.set(name, list);
  return list;
}

// Whether two lists hold the same items, the same objects in the same
// order. One pass of comparisons.
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}
