// A selection out of a long list (the catalogue's products, the open orders
// or their open lines), as the operation dialog and each order line have
// it. It lists every choice only once it is used (a key pressed on it, or a
// press of the pointer) until it is left, and otherwise holds just its
// chosen one, which is all a closed select shows. Listed, a select of
// thousands of options holds up the page wherever it goes: 10,000 products
// take about 200 ms to draw in Chromium (so the focus alone, which some
// dialogs give it as they open, cost that much), Tab walks every option to
// find the next control, and they are restyled one by one whenever the
// select's look changes (about 100 ms when the dialog's fields are disabled
// for a save, which the save's answer then waits behind). And 200 order
// lines over a large catalogue stay within the page's memory.
import { useLayoutEffect, useRef, useState, type ReactNode, type SelectHTMLAttributes } from 'react';

// The options of a selection, and each by its value.
export interface ChoiceOptions {
  list: ReactNode[];
  byValue: Map<string, ReactNode>;
}

// One option per item, with `value` as its value and `text` as its label.
export function choiceOptionsOf<T>(items: T[], value: (item: T) => string, text: (item: T) => string): ChoiceOptions {
  const options = items.map((item) => {
    const key = value(item);
    return [
      key,
      <option key={key} value={key}>
        {text(item)}
      </option>,
    ] as const;
  });
  return { list: options.map(([, option]) => option), byValue: new Map(options) };
}

// Keys that only pass the select by or leave it: any other lists the
// choices before the browser acts on it (React draws an update of a key's
// handler before the key's own action), so arrows, letters and the keys
// that open the list all meet every choice.
const PASSING_KEYS = new Set(['Tab', 'Escape', 'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

type ChoiceSelectProps = Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'children' | 'onKeyDown' | 'onMouseDown' | 'onBlur'> & {
  // The chosen value, or "" for none.
  value: string;
  options: ChoiceOptions;
  // The first, disabled option that stands for no choice, when there is one.
  placeholder?: string;
};

export function ChoiceSelect({ value, options, placeholder, ...select }: ChoiceSelectProps) {
  const [listed, setListed] = useState(false);
  // Left, the selection is drawn afresh with its chosen option only: taking
  // thousands of options out of it one by one took over half a second in
  // Chromium, where the new element costs a few milliseconds.
  const [drawing, setDrawing] = useState(0);
  // A required selection takes its options while it is not required, and
  // is required again once they are in, before anything is drawn: in
  // WebKitGTK, 10,000 options took 1.3 s to go into a required selection
  // and 0.2 s into one that is not (Chromium takes the same either way).
  const unrequired = useRef<HTMLSelectElement | null>(null);
  const list = (element: HTMLSelectElement) => {
    if (listed) return;
    if (element.required) {
      element.required = false;
      unrequired.current = element;
    }
    setListed(true);
  };
  useLayoutEffect(() => {
    if (unrequired.current === null) return;
    unrequired.current.required = true;
    unrequired.current = null;
  }, [listed]);
  const leave = () => {
    if (!listed) return;
    setListed(false);
    setDrawing((count) => count + 1);
  };
  return (
    <select
      key={drawing}
      {...select}
      value={value}
      onKeyDown={(event) => PASSING_KEYS.has(event.key) || list(event.currentTarget)}
      onMouseDown={(event) => list(event.currentTarget)}
      onBlur={leave}
    >
      {placeholder !== undefined && (
        <option value="" disabled>
          {placeholder}
        </option>
      )}
      {listed ? options.list : (options.byValue.get(value) ?? null)}
    </select>
  );
}
