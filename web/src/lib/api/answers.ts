// The checks of the service's answers, made where an answer enters the
// page (api.ts): each turns the decoded JSON into the type its callers
// read, or fails with a RequestFailure. Where the page has always read a
// missing field as empty, the check does the same; where it would trust a
// field blindly (the signed-in user, the import's counts, the backup's
// text), a field of the wrong type fails the request instead. Snapshot rows
// are not checked one by one: the lists are tens of thousands of rows read
// every few seconds, and each list is only checked to be a list. Movements
// are kept in their compact form (movementLedger.ts), which the snapshot
// worker may have built already.
import { RequestFailure, requestFailure } from './failure';
import { MovementLedger, type ImportResult, type InventorySnapshot } from '../snapshot';
import type { User } from '../account';

export const ANSWER_UNREADABLE = 'The inventory service sent an answer this page cannot read.';
export const BACKUP_WITHOUT_FILE = 'The backup answer holds no database file.';

// The answer to a sign-in step (login, register, google,
// set_master_password, complete_google, approval_status) and to `me`; a
// member of the wrong type is left out, except the user, which must be
// whole when given.
export interface SignInAnswer {
  setupTicket?: string;
  email?: string;
  user?: User | null;
  pending?: boolean;
  pending_token?: string;
  pending_account?: { name: string; email: string } | null;
}

export interface SignInConfig {
  google_configured: boolean;
}

export interface WarehouseProfile {
  name: string;
  phone: string;
  address: string;
  logo: string;
}

type Members = Record<string, unknown>;

function unreadable(): RequestFailure {
  return requestFailure(new Error(ANSWER_UNREADABLE));
}

function members(answer: unknown): Members {
  if (answer === null || answer === undefined) return {};
  if (typeof answer !== 'object' || Array.isArray(answer)) throw unreadable();
  return answer as Members;
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === 'string';

export function isUser(value: unknown): value is User {
  if (value === null || typeof value !== 'object') return false;
  const user = value as Members;
  return (
    typeof user.id === 'number' &&
    isText(user.name) &&
    isText(user.email) &&
    isText(user.role) &&
    typeof user.google_connected === 'boolean' &&
    ['picture', 'business', 'phone', 'country', 'business_type', 'address'].every((name) => isTextOrNull(user[name]))
  );
}

export function readSignInAnswer(answer: unknown): SignInAnswer {
  const given = members(answer);
  const read: SignInAnswer = {};
  if (isText(given.setupTicket)) read.setupTicket = given.setupTicket;
  if (isText(given.email)) read.email = given.email;
  if (given.user === null) read.user = null;
  else if (given.user !== undefined) {
    if (!isUser(given.user)) throw unreadable();
    read.user = given.user;
  }
  if (typeof given.pending === 'boolean') read.pending = given.pending;
  if (isText(given.pending_token)) read.pending_token = given.pending_token;
  const account = given.pending_account;
  if (account === null) read.pending_account = null;
  else if (typeof account === 'object' && account !== undefined) {
    const { name, email } = account as Members;
    read.pending_account = { name: String(name ?? ''), email: String(email ?? '') };
  }
  return read;
}

export function readSignInConfig(answer: unknown): SignInConfig {
  return { google_configured: members(answer).google_configured === true };
}

export function readImportResult(answer: unknown): ImportResult {
  const { imported, skipped, movements_created } = members(answer);
  if (typeof imported !== 'number' || typeof skipped !== 'number' || typeof movements_created !== 'number') throw unreadable();
  return { imported, skipped, movements_created };
}

// The backup's Base64 text.
export function readBackupText(answer: unknown): string {
  const data = answer !== null && typeof answer === 'object' ? (answer as Members).data_base64 : undefined;
  if (!isText(data)) throw requestFailure(new Error(BACKUP_WITHOUT_FILE));
  return data;
}

// A profile not yet saved reads as empty fields.
export function readProfileAnswer(answer: unknown): WarehouseProfile {
  const given = answer !== null && typeof answer === 'object' ? (answer as Members) : {};
  const text = (value: unknown) => (isText(value) ? value : '');
  return { name: text(given.name), phone: text(given.phone), address: text(given.address), logo: text(given.logo) };
}

// The service always sends every list; a missing one reads as empty rather
// than breaking every page.
export function readSnapshotAnswer(answer: unknown): InventorySnapshot {
  const given = answer !== null && typeof answer === 'object' ? (answer as Members) : {};
  const operations = given.operations !== null && typeof given.operations === 'object' ? (given.operations as Members) : {};
  const list = (value: unknown) => (Array.isArray(value) ? value : []);
  return {
    operations: {
      locations: list(operations.locations),
      balances: list(operations.balances),
      orders: list(operations.orders),
      counts: list(operations.counts),
      partners: list(operations.partners),
      documents: list(operations.documents),
      fulfillments: list(operations.fulfillments),
    },
    products: list(given.products),
    movements: given.movements instanceof MovementLedger ? given.movements : MovementLedger.fromRows(list(given.movements)),
  };
}
