// The release of the program this page belongs to, as Settings › About and
// the desktop updater show it.
export const INSTALLED_VERSION = '1.0.0';
