// One typed function per command the page sends to the request service.
// Each answer is checked here (answers.ts), so callers read typed values
// and never a raw answer; each failure is a RequestFailure with its kind
// (failure.ts). The requests go out exactly as the callers shape them, in
// the order of their fields.
import {
  readBackupText, readImportResult, readSignInAnswer, readSignInConfig, readProfileAnswer, readSnapshotAnswer,
  type SignInAnswer, type SignInConfig, type WarehouseProfile,
} from './answers';
import type { User } from '../account';
import { authRequest, inventoryRequest, snapshotRequest, type TextPieces } from './request';
import type { ImportProductRow, ImportResult, InventorySnapshot } from '../snapshot';

export type { SignInAnswer, SignInConfig, WarehouseProfile } from './answers';

// The account form's fields, in the order they are sent.
export type AccountFields = {
  name: string | null;
  email: string;
  password: string;
  country: string;
  phone: string;
  business: string;
  business_type: string;
  address: string;
};

export type ProfileFields = {
  email: string;
  name: string;
  business: string;
  phone: string;
  country: string;
  business_type: string;
  address: string;
};

// The sign-in steps whose answer says what the sign-in screen shows next.
export type SignInStepRequest =
  | ({ action: 'login' | 'register' } & AccountFields)
  | { action: 'google' }
  | { action: 'set_master_password'; ticket: string; email: string; password: string }
  | ({ action: 'complete_google' } & ProfileFields)
  | { action: 'approval_status'; ticket: string };

export type ProductWrite = {
  name: string;
  sku: string;
  category: string;
  minimum: number;
  barcode: string;
  unit: string;
  cost_price: number;
  selling_price: number;
};

// One of the `warehouse_operation` actions (a movement, an order, a count,
// a partner saved or deleted, …); the service checks its fields.
export interface WarehouseOperation {
  action: string;
  [field: string]: unknown;
}

// A snapshot load: the same bytes as the snapshot the caller shows, or the
// new snapshot with the digest of its answer.
export type SnapshotLoad = { unchanged: true; digest: string } | { unchanged: false; digest: string; snapshot: InventorySnapshot };

export async function loadSnapshot(known: string | null): Promise<SnapshotLoad> {
  const reading = await snapshotRequest(known);
  return reading.unchanged ? reading : { unchanged: false, digest: reading.digest, snapshot: readSnapshotAnswer(reading.data) };
}

// The signed-in user of the session the page holds, or null.
export async function currentUser(): Promise<User | null> {
  return readSignInAnswer(await authRequest({ action: 'me' })).user ?? null;
}

export async function signInConfig(): Promise<SignInConfig> {
  return readSignInConfig(await authRequest({ action: 'config' }));
}

export async function signInStep(step: SignInStepRequest): Promise<SignInAnswer> {
  return readSignInAnswer(await authRequest(step));
}

export async function signOut(): Promise<void> {
  await authRequest({ action: 'logout' });
}

export async function resetPassword(current: string, password: string): Promise<void> {
  await authRequest({ action: 'reset_password', current, password });
}

export async function createProduct(fields: ProductWrite): Promise<void> {
  await inventoryRequest('create_product', fields);
}

export async function updateProduct(id: number, fields: ProductWrite): Promise<void> {
  await inventoryRequest('update_product', { id, ...fields });
}

export async function archiveProduct(id: number, archived: boolean): Promise<void> {
  await inventoryRequest('archive_product', { id, archived });
}

export async function warehouseOperation(operation: WarehouseOperation): Promise<void> {
  await inventoryRequest('warehouse_operation', { operation });
}

export async function importProducts(rows: ImportProductRow[], location: number): Promise<ImportResult> {
  return readImportResult(await inventoryRequest('import_products', { rows, location }));
}

// The database file as Base64 text.
export async function exportBackup(): Promise<string> {
  return readBackupText(await inventoryRequest('export_backup'));
}

// Replaces the database; the session ends with it.
export async function restoreBackup(data: TextPieces): Promise<void> {
  await inventoryRequest('restore_backup', { data_base64: data });
}

export async function readWarehouseProfile(): Promise<WarehouseProfile> {
  return readProfileAnswer(await inventoryRequest('portal', { action: { kind: 'read_profile' } }));
}

export async function saveWarehouseProfile(profile: WarehouseProfile): Promise<void> {
  await inventoryRequest('portal', { action: { kind: 'save_profile', ...profile } });
}
