import { describe, expect, it } from 'vitest';
import {
  ANSWER_UNREADABLE, BACKUP_WITHOUT_FILE, readBackupText, readImportResult, readProfileAnswer, readSignInAnswer, readSignInConfig,
  readSnapshotAnswer,
} from './answers';
import { emptySnapshot } from '../snapshot';

const user = {
  id: 4, name: 'Ann', email: 'ann@example.com', role: 'owner', picture: null, google_connected: false,
  business: 'Shop', phone: null, country: 'LK', business_type: 'retail', address: '',
};

// What a check gives, or the failure it ends in.
function outcome(check: () => unknown) {
  try {
    return { value: check() };
  } catch (failure) {
    return { failure: String(failure), kind: (failure as { kind?: unknown }).kind };
  }
}

const unreadable = { failure: `Error: ${ANSWER_UNREADABLE}`, kind: 'service' };

describe('the answer to a sign-in step', () => {
  it.each([
    ['no answer reads as empty', null, { value: {} }],
    ['members of the right type are kept', { setupTicket: 'S', email: 'a@x', user, pending: false, pending_token: 'P', token: 'T' },
      { value: { setupTicket: 'S', email: 'a@x', user, pending: false, pending_token: 'P' } }],
    ['members of the wrong type are left out', { setupTicket: 5, email: null, pending: 'yes', pending_token: 1 }, { value: {} }],
    ['a null user stays null', { user: null }, { value: { user: null } }],
    ['a waiting account reads as two texts', { pending: true, pending_account: { name: 'Bo' } },
      { value: { pending: true, pending_account: { name: 'Bo', email: '' } } }],
    ['a user without its role fails', { user: { ...user, role: undefined } }, unreadable],
    ['a user whose id is text fails', { user: { ...user, id: '4' } }, unreadable],
    ['a user whose phone is a number fails', { user: { ...user, phone: 7 } }, unreadable],
    ['a text in place of the answer fails', 'signed in', unreadable],
    ['a list in place of the answer fails', [user], unreadable],
  ])('%s', (_name, answer, expected) => expect(outcome(() => readSignInAnswer(answer))).toEqual(expected));

  it.each([
    [{ google_configured: true }, true],
    [{ google_configured: 'yes' }, false],
    [{}, false],
    [null, false],
  ])('Google is offered only on a true flag: %j', (answer, offered) => expect(readSignInConfig(answer)).toEqual({ google_configured: offered }));
});

describe('answers whose fields the page shows', () => {
  it.each([
    ['an import result', () => readImportResult({ imported: 2, skipped: 1, movements_created: 2, extra: 'x' }), { value: { imported: 2, skipped: 1, movements_created: 2 } }],
    ['an import result without its skipped count', () => readImportResult({ imported: 2, movements_created: 2 }), unreadable],
    ['an import result with counts as text', () => readImportResult({ imported: '2', skipped: '0', movements_created: '2' }), unreadable],
    ['no import result', () => readImportResult(null), unreadable],
    ['the backup\'s text', () => readBackupText({ data_base64: 'U1FM' }), { value: 'U1FM' }],
    ['a backup without its text', () => readBackupText({}), { failure: `Error: ${BACKUP_WITHOUT_FILE}`, kind: 'service' }],
    ['a backup whose text is a number', () => readBackupText({ data_base64: 5 }), { failure: `Error: ${BACKUP_WITHOUT_FILE}`, kind: 'service' }],
    ['no backup answer', () => readBackupText(null), { failure: `Error: ${BACKUP_WITHOUT_FILE}`, kind: 'service' }],
    ['a profile not saved yet', () => readProfileAnswer(null), { value: { name: '', phone: '', address: '', logo: '' } }],
    ['a profile with a field of the wrong type', () => readProfileAnswer({ name: 'Main', phone: 7, address: 'Road', logo: 'data:' }),
      { value: { name: 'Main', phone: '', address: 'Road', logo: 'data:' } }],
  ])('%s', (_name, check, expected) => expect(outcome(check)).toEqual(expected));
});

describe('the snapshot answer', () => {
  it('keeps the lists it is given, as they are', () => {
    const products = [{ id: 1 }];
    const partners = [{ id: 2 }];
    const read = readSnapshotAnswer({ products, operations: { partners } });
    expect(read.products).toBe(products);
    expect(read.operations.partners).toBe(partners);
    expect(read.movements.rows()).toEqual([]);
    expect(read.operations.locations).toEqual([]);
  });

  it.each([
    ['no answer', null],
    ['a text', 'snapshot'],
    ['lists that are not lists', { products: {}, movements: 'x', operations: { locations: null, orders: 3 } }],
    ['operations that are not an object', { operations: 'none' }],
  ])('reads %s as the empty snapshot', (_name, answer) => expect(readSnapshotAnswer(answer)).toEqual(emptySnapshot()));
});
