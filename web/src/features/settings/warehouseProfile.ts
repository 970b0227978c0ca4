// The warehouse profile requests and the logo's file checks. The logo is
// sent as a data address; the service stores it as it arrives.
import { inventoryRequest } from '@/lib/request';

export interface WarehouseProfile {
  name: string;
  phone: string;
  address: string;
  logo: string;
}

export const LOGO_LIMIT_BYTES = 1_850_000; // 1.85 MB in decimal units
export const LOGO_TOO_LARGE = 'Choose a logo smaller than 1.85 MB.';
export const LOGO_UNREADABLE = 'Could not read the logo.';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export async function readProfile(): Promise<WarehouseProfile> {
  const answer = (await inventoryRequest('portal', { action: { kind: 'read_profile' } })) as Record<string, unknown> | null;
  return { name: text(answer?.name), phone: text(answer?.phone), address: text(answer?.address), logo: text(answer?.logo) };
}

export async function saveProfile(profile: WarehouseProfile): Promise<void> {
  await inventoryRequest('portal', { action: { kind: 'save_profile', ...profile } });
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((done, fail) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? done(reader.result) : fail(new Error(LOGO_UNREADABLE)));
    reader.onerror = () => fail(new Error(LOGO_UNREADABLE));
    reader.readAsDataURL(file);
  });
}

// The logo to send: the stored one when no file is chosen, else the chosen
// file as a data address, refused unread above the limit.
export async function logoToSend(file: File | null, stored: string): Promise<string> {
  if (file === null || file.size === 0) return stored;
  if (file.size > LOGO_LIMIT_BYTES) throw new Error(LOGO_TOO_LARGE);
  return readAsDataUrl(file);
}
