// The account details that the sign-in side reads and writes: the user
// record, the test for missing business details, initials, and the address
// kept as one text but edited as two lines.

export interface User {
  id: number;
  name: string;
  email: string;
  role: string;
  picture: string | null;
  google_connected: boolean;
  business: string | null;
  phone: string | null;
  country: string | null;
  business_type: string | null;
  address: string | null;
}

function blank(value: string | null | undefined): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

export function lacksBusinessDetails(user: User): boolean {
  return blank(user.business) || blank(user.phone) || blank(user.address);
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter((word) => word !== '');
  const letters = words.slice(0, 2).map((word) => Array.from(word)[0]);
  const joined = letters.join('').toUpperCase();
  return joined === '' ? 'A' : joined;
}

export function composeAddress(line1: string, line2: string): string {
  return [line1, line2].map((line) => line.trim()).filter((line) => line !== '').join(', ');
}

export function splitAddress(address: string | null): [string, string] {
  const text = address ?? '';
  const comma = text.indexOf(',');
  if (comma < 0) return [text.trim(), ''];
  return [text.slice(0, comma).trim(), text.slice(comma + 1).trim()];
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}
