// The warehouse profile's logo checks. The logo is sent as a data address;
// the service stores it as it arrives.

export const LOGO_LIMIT_BYTES = 1_850_000; // 1.85 MB in decimal units
export const LOGO_TOO_LARGE = 'Choose a logo smaller than 1.85 MB.';
export const LOGO_UNREADABLE = 'Could not read the logo.';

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
