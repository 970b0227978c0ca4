import { describe, expect, it } from 'vitest';
import { MemberCutter } from './memberCutter';
import { memberTextPieces } from './memberCutter.testing';
import { memberPieces, type SnapshotPiece } from './snapshotAnswer';
import { SnapshotAssembly } from './snapshotAssembly';

const utf8 = (text: string) => new TextEncoder().encode(text);
const utf8Text = (bytes: Uint8Array) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);

describe('a member cut into pieces of its text', () => {
  const rows = (count: number, name: string) => Array.from({ length: count }, (_, id) => ({ id, name: `${name} ${id}`, tags: [id, { deep: [id] }] }));
  const snapshot = { operations: { locations: rows(2, 'L'), balances: rows(7, 'B'), orders: [], partners: rows(3, 'P') } };

  // A member's text (`"name":value`) cut into pieces of its text, and its
  // parsed value cut as memberPieces does: the same paths, rows per piece
  // and value once put together, members in order.
  const asParsed = (member: string, rows: number) => {
    const parsed = JSON.parse(`{${member}}`) as Record<string, unknown>;
    const [name] = Object.keys(parsed);
    return memberPieces(name!, parsed[name!], rows);
  };
  // By path (a parsed record puts names like "2" first; put together
  // again, the order is the same either way), in order within one path.
  const shapeOf = (pieces: ReturnType<typeof memberPieces>) =>
    [...pieces].sort((a, b) => (a.path.join('.') < b.path.join('.') ? -1 : a.path.join('.') > b.path.join('.') ? 1 : 0)).map((piece) => [
      piece.path.join('.'),
      'items' in piece ? piece.items.length : 'listBytes' in piece ? (JSON.parse(utf8Text(piece.listBytes)) as unknown[]).length : 'value',
    ]);
  const together = (pieces: ReturnType<typeof memberPieces>) => {
    const assembly = new SnapshotAssembly();
    for (const piece of pieces) assembly.add(structuredClone(piece));
    return assembly.value;
  };
  it.each<[string, string]>([
    ['a list of rows', `"products":${JSON.stringify(rows(9, 'Tea'))}`],
    ['an empty list, and one with whitespace inside', '"products":[ \n ]'],
    ['a record of lists, values, an empty list and records deeper down', `"operations":${JSON.stringify(snapshot.operations).slice(0, -1)},"count":12,"flag":false,"nested":{"list":[1,2]},"none":null,"text":"a, [b] {c}"}`],
    ['an empty record', '"operations":{ }'],
    ['whitespace everywhere', ' "operations" :\t{ "orders" : [ {"id" : 1} ,\r\n {"id":2} , 3 ] , "count" : -0.5e3 }\n'],
    ['texts with quotes, escapes, brackets and commas, names like the prototype', `"ops":{"__proto__":[{"a":"\\"],}{,"}],"10":["x"],"2":"y","constructor":{"b":"\\\\"}}`],
    ['rows that are lists, texts, empty texts and numbers', '"products":[[1,[2,[3]]],"t","",{"":""},1.5,true,null,{}]'],
    ['an empty name', '"":{"":[""],"x":""}'],
    ['names with escaped quotes and backslashes', '"o\\"ps":{"a\\"b":[1,"\\""],"c\\\\":[2],"d":"\\\\"}'],
    ['names in escapes of every kind, a backslash before the closing quote', '"\\u006fps":{"\\u0061":[1],"b\\\\\\"":[2],"\\ud83d\\ude9a\\t\\/":"x","e\\\\":{"f":[3]}}'],
    ['names and texts beyond ASCII, and a byte order mark inside a text', '"Lager ü":{"Straße 7":[{"name":"Çay ☕","note":"\uFEFF𝄞, [x]"}],"日本":"値"}'],
  ])('%s: its text cut into pieces gives what its parsed value gives, however its text arrives', (_name, member) => {
    for (const size of [1, 2, 4, 1000]) {
      const sliced = memberTextPieces(utf8(member), size);
      if (sliced === null) throw new Error('not read');
      const expected = asParsed(member, size);
      expect(sliced.name).toBe(expected[0]!.path[0]);
      expect(shapeOf(sliced.pieces)).toEqual(shapeOf(expected));
      expect(JSON.stringify(together(sliced.pieces))).toBe(JSON.stringify(together(expected)));
      expect(together(sliced.pieces)).toEqual(together(expected));
      // The same pieces when the text comes a few bytes at a time, the
      // bytes of one character split between parts.
      const bytes = utf8(member);
      for (const part of [1, 2, 3, 7]) {
        const pieces: SnapshotPiece[] = [];
        const cutter = new MemberCutter(size, (piece) => pieces.push(piece));
        for (let at = 0; at < bytes.length; at += part) cutter.add(bytes.slice(at, at + part));
        expect(cutter.end()).toBe(sliced.name);
        expect(pieces).toEqual(sliced.pieces);
      }
    }
  });

  it('hands each piece over as soon as its last row is in', () => {
    const member = `"products":${JSON.stringify(rows(9, 'Tea'))}`;
    const pieces: SnapshotPiece[] = [];
    const cutter = new MemberCutter(4, (piece) => pieces.push(piece));
    // The fourth row is in, but not the comma after it: its piece may yet
    // be the list's last.
    const comma = member.indexOf(',{"id":4');
    cutter.add(utf8(member.slice(0, comma)));
    expect(pieces).toEqual([]);
    cutter.add(utf8(member.slice(comma, comma + 1)));
    expect(pieces.map((piece) => ('listBytes' in piece ? JSON.parse(utf8Text(piece.listBytes)).length : -1))).toEqual([4]);
    cutter.add(utf8(member.slice(comma + 1)));
    expect(cutter.end()).toBe('products');
    expect(together(pieces)).toEqual({ products: rows(9, 'Tea') });
  });

  it.each<[string, string]>([
    ['a value that is no list nor record', '"count":12'],
    ['a name given twice in the record', '"operations":{"orders":[1],"orders":[2]}'],
    ['a name given twice in the record, once in escapes', '"operations":{"orders":[1],"\\u006frders":[2]}'],
    ['a name whose closing quote is escaped', '"products\\":[1]'],
    ['text after the value', '"products":[1] x'],
    ['an empty row', '"products":[1,,2]'],
    ['a comma before the end', '"products":[1,2,]'],
    ['a list left open', '"products":[1,[2]'],
    ['a text left open', '"products":["a]'],
    ['no colon', '"products" [1]'],
    ['a name that is not a text', '12:[1]'],
    ['a record member without its value', '"operations":{"orders":}'],
  ])('%s: not cut, so that it is parsed whole', (_name, member) => {
    expect(memberTextPieces(utf8(member), 2)).toBeNull();
    for (const part of [1, 3]) {
      const cutter = new MemberCutter(2, () => {});
      const cut = () => {
        try {
          for (let at = 0; at < member.length; at += part) cutter.add(utf8(member.slice(at, at + part)));
          return cutter.end();
        } catch {
          return null;
        }
      };
      expect(cut()).toBeNull();
    }
  });

  it('does not cut a member whose name it is told to refuse', () => {
    const cutter = new MemberCutter(1, () => {}, (name) => name !== 'movements');
    cutter.add(utf8('"movements":[1,2]'));
    expect(cutter.cuttable).toBe(false);
    expect(cutter.end()).toBeNull();
  });

  it('a row that is not JSON fails where the piece is taken in, as JSON.parse fails', () => {
    const sliced = memberTextPieces(utf8('"products":[{"id":1},{id:2}]'), 1);
    if (sliced === null) throw new Error('not read');
    const assembly = new SnapshotAssembly();
    assembly.add(sliced.pieces[0]!);
    expect(() => assembly.add(sliced.pieces[1]!)).toThrow(SyntaxError);
  });
});
