// A movement's fields, declared once for both threads: the snapshot worker
// reads the answer's movements into columns (movementColumns.ts), and the
// main thread reads rows back out of them (movementLedger.ts). The columns,
// the builder, the rows and the reader of the answer's bytes
// (movementListReader.ts) all follow from MOVEMENT_FIELDS.

// A movement as the service writes it, and as the ledger gives it back.
export interface MovementRow {
  id: number;
  name: string;
  sku: string;
  quantity: number;
  reason: string;
  // UTC, ISO 8601 with milliseconds and a final "Z".
  created_at: string;
  location: string;
  adjustment_code: string | null;
}

// A movement's members, in the order a row gives them back: each is a
// number, the time (the service's ISO text, kept as milliseconds since
// 1970, UTC) or a text (or null), kept as its place in the dictionary. A
// new member is a new line here and in MovementRow.
export const MOVEMENT_FIELDS = [
  { name: 'id', kind: 'number' },
  { name: 'name', kind: 'text' },
  { name: 'sku', kind: 'text' },
  { name: 'quantity', kind: 'number' },
  { name: 'reason', kind: 'text' },
  { name: 'created_at', kind: 'time' },
  { name: 'location', kind: 'text' },
  { name: 'adjustment_code', kind: 'text' },
] as const;

// The row's members are the list's, no more and no fewer.
export type FieldName = (typeof MOVEMENT_FIELDS)[number]['name'];
true satisfies [keyof MovementRow] extends [FieldName] ? ([FieldName] extends [keyof MovementRow] ? true : never) : never;

export const FIELD_COUNT = MOVEMENT_FIELDS.length;
// Each field's slot: its list among the columns' `numbers`, or its place
// among a movement's `texts`.
export const IS_TEXT = MOVEMENT_FIELDS.map(({ kind }) => kind === 'text');
export const SLOTS = IS_TEXT.map((text, field) => IS_TEXT.slice(0, field).filter((other) => other === text).length);
export const TEXTS = IS_TEXT.filter(Boolean).length;
export const NUMBERS = FIELD_COUNT - TEXTS;
export const slotOf = (name: FieldName) => SLOTS[MOVEMENT_FIELDS.findIndex((field) => field.name === name)] as number;
export const QUANTITY = slotOf('quantity');
export const TIME = slotOf('created_at');

// The distinct texts of the movements (and null), each at its place: the
// texts one after another in one text, decoded once, all together, where
// the answer is read, and where each place ends in it (in UTF-16 code
// units; for null, -1 less the end of the texts before it). The main
// thread takes a text as a slice of it and decodes nothing: a TextDecoder
// call per text there, as the stock ledger's sizer rows read every
// distinct text, took about a quarter of the main thread's time for its
// first draw. A list of texts is copied text by text as it crosses; one
// text is copied once.
export type DictionaryText = { text: string; ends: Int32Array };

export interface MovementColumns {
  length: number;
  // One list per number or time field, in MOVEMENT_FIELDS' order.
  numbers: Float64Array[];
  // TEXTS indexes into `dictionary` per movement, in MOVEMENT_FIELDS' order.
  texts: Int32Array;
  dictionary: DictionaryText;
  // Movements kept as they came, by their place in the list.
  whole: [number, unknown][];
}
