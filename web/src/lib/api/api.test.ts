import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './api';
import { TextPieces, forgetSessionForTest } from './request';

// Each command as the desktop bridge receives it: the fields in the order
// the callers have always sent them, then command and session.
function installShell(answer: unknown) {
  const sent: string[] = [];
  const invoke = (_command: string, args: { request: unknown }) => {
    sent.push(JSON.stringify(args.request));
    return Promise.resolve(answer);
  };
  const shellInvoke = (command: string, args: { request: unknown }) => invoke(command, args).then((value) => ({ text: JSON.stringify(value) }));
  vi.stubGlobal('window', Object.assign(new EventTarget(), { __ORVEX_DESKTOP__: true, __ORVEX__: { invoke: shellInvoke } }));
  return sent;
}

beforeEach(() => forgetSessionForTest());
afterEach(() => vi.unstubAllGlobals());

const product = { name: 'Tea', sku: 'T-1', category: 'Drinks', minimum: 2, barcode: '', unit: 'pcs', cost_price: 1, selling_price: 2 };
const productText = '"name":"Tea","sku":"T-1","category":"Drinks","minimum":2,"barcode":"","unit":"pcs","cost_price":1,"selling_price":2';
const profile = { name: 'Main', phone: '1', address: 'Road', logo: '' };
const account = { name: null, email: 'a@x', password: 'pw', country: 'LK', phone: '', business: '', business_type: 'retail', address: '' };

describe('the request each command sends', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['snapshot', () => api.loadSnapshot(null), '{"command":"snapshot","session":null}'],
    ['me', () => api.currentUser(), '{"auth":{"action":"me"},"command":"auth","session":null}'],
    ['config', () => api.signInConfig(), '{"auth":{"action":"config"},"command":"auth","session":null}'],
    ['login', () => api.signInStep({ action: 'login', ...account }),
      '{"auth":{"action":"login","name":null,"email":"a@x","password":"pw","country":"LK","phone":"","business":"","business_type":"retail","address":""},"command":"auth","session":null}'],
    ['approval', () => api.signInStep({ action: 'approval_status', ticket: 'P' }), '{"auth":{"action":"approval_status","ticket":"P"},"command":"auth","session":null}'],
    ['logout', () => api.signOut(), '{"auth":{"action":"logout"},"command":"auth","session":null}'],
    ['password', () => api.resetPassword('old', 'new'), '{"auth":{"action":"reset_password","current":"old","password":"new"},"command":"auth","session":null}'],
    ['create', () => api.createProduct(product), `{${productText},"command":"create_product","session":null}`],
    ['update', () => api.updateProduct(3, product), `{"id":3,${productText},"command":"update_product","session":null}`],
    ['archive', () => api.archiveProduct(3, true), '{"id":3,"archived":true,"command":"archive_product","session":null}'],
    ['operation', () => api.warehouseOperation({ action: 'delete_partner', id: 8 }),
      '{"operation":{"action":"delete_partner","id":8},"command":"warehouse_operation","session":null}'],
    ['import', () => api.importProducts([], 2), '{"rows":[],"location":2,"command":"import_products","session":null}'],
    ['export', () => api.exportBackup(), '{"command":"export_backup","session":null}'],
    ['restore', () => api.restoreBackup(new TextPieces([new Blob(['QQ=='])])), '{"data_base64":"QQ==","command":"restore_backup","session":null}'],
    ['profile read', () => api.readWarehouseProfile(), '{"action":{"kind":"read_profile"},"command":"portal","session":null}'],
    ['profile save', () => api.saveWarehouseProfile(profile),
      '{"action":{"kind":"save_profile","name":"Main","phone":"1","address":"Road","logo":""},"command":"portal","session":null}'],
  ])('%s', async (_name, call, request) => {
    const sent = installShell(null);
    await call().catch(() => undefined);
    expect(sent).toEqual([request]);
  });
});

describe('an answer that fails its check', () => {
  it('fails the call as a service failure', async () => {
    installShell({ token: 'T', user: { id: 1 } });
    await expect(api.signInStep({ action: 'google' })).rejects.toMatchObject({ kind: 'service' });
  });
});
