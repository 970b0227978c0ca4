// Gives the focus back to the control a person used once what it started
// has ended. A save disables the shell's row buttons until its reload is
// drawn, and a focused button that turns disabled, or is removed with its
// row, leaves the focus on the page's body: the next Tab would start again
// from the top of the page. So the return waits while the control is
// disabled and takes it as soon as it is enabled again. Where the control
// is gone (its row left the list, its form was built anew) the focus goes
// to the control in the same place: the same button of the row that now
// stands where its row stood (the next one, or the last when it was the
// last), or the same field of the form built in its stead. Where the list
// is left empty, the focus goes to the first control of what held it, up
// to its section (the panel's own buttons, above the list).
//
// The focus is only ever taken from nothing: once it stands anywhere else
// (the person moved on, by Tab, a click or a shortcut), or the person has
// clicked anywhere, the return gives up. WebKitGTK may keep the focus on a
// button that turns disabled, where Chromium drops it to the body, so the
// control itself counts as nothing while it waits.
//
// One return waits at a time; a later one replaces it.

export interface FocusReturn {
  // Starts the return: at once, or when the control can take the focus.
  giveBack: () => void;
}

// The controls Tab reaches.
const CONTROLS = ':is(button, input, select, textarea, a[href]):not([tabindex="-1"])';

// Where a control stands: its item (a table row, or a form), the index of
// that item among its siblings of the same kind that hold controls, the
// control's index among the item's controls, and what holds the list, from
// the nearest out to its section.
interface Place {
  list: Element;
  kind: string;
  item: number;
  control: number;
  holders: Element[];
}

function holdersOf(list: Element): Element[] {
  const holders: Element[] = [];
  for (let holder = list.parentElement; holder && holder !== document.body; holder = holder.parentElement) {
    holders.push(holder);
    if (holder.tagName === 'SECTION') break;
  }
  return holders;
}

function itemsOf(list: Element, kind: string): Element[] {
  return Array.from(list.children).filter((child) => child.tagName === kind && child.querySelector(CONTROLS) !== null);
}

function placeOf(control: HTMLElement): Place | null {
  const item = control.closest('tr, form');
  const list = item?.parentElement;
  if (!item || !list) return null;
  return {
    list,
    kind: item.tagName,
    item: itemsOf(list, item.tagName).indexOf(item),
    control: Array.from(item.querySelectorAll(CONTROLS)).indexOf(control),
    holders: holdersOf(list),
  };
}

function controlAt(place: Place): HTMLElement | null {
  if (place.item < 0 || place.control < 0) return null;
  const items = place.list.isConnected ? itemsOf(place.list, place.kind) : [];
  const item = items[Math.min(place.item, items.length - 1)];
  if (item) {
    const controls = item.querySelectorAll<HTMLElement>(CONTROLS);
    return controls[Math.min(place.control, controls.length - 1)] ?? null;
  }
  for (const holder of place.holders) {
    if (!holder.isConnected) continue;
    const first = holder.querySelector<HTMLElement>(CONTROLS);
    if (first) return first;
  }
  return null;
}

let waiting: (() => void) | null = null;

function watch(control: HTMLElement, place: Place | null) {
  let target = control;
  const observer = new MutationObserver(() => settle());
  const stop = () => {
    observer.disconnect();
    document.removeEventListener('focusin', settle);
    document.removeEventListener('pointerdown', stop, true);
    if (waiting === stop) waiting = null;
  };
  function settle() {
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== target && active !== control) {
      stop();
      return;
    }
    if (!target.isConnected) {
      const next = place && controlAt(place);
      if (!next || next === target) {
        stop();
        return;
      }
      target = next;
    }
    if (target.matches(':disabled')) return;
    stop();
    if (document.activeElement !== target) target.focus();
  }
  waiting = stop;
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });
  document.addEventListener('focusin', settle);
  document.addEventListener('pointerdown', stop, true);
  settle();
}

// Remembers `control` (the focused one by default) and where it stands.
export function focusReturn(control: Element | null = document.activeElement): FocusReturn {
  if (!(control instanceof HTMLElement) || control === document.body) return { giveBack: () => {} };
  const opened = placeOf(control);
  return {
    giveBack: () => {
      waiting?.();
      // The place as it is now, where the control still stands: rows
      // may have moved since it was used.
      watch(control, control.isConnected ? placeOf(control) : opened);
    },
  };
}
