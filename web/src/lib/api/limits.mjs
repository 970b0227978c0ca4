// Sizes the page and its development relay refuse before the service
// would. The native service holds the same numbers in src/util/limits.h; a
// native test (tests/limits_agree_test.cpp) checks that the two agree, so a
// change is made on both sides together. Plain JavaScript, so that the relay
// (dependency-free Node) can import it as it is; `tsc` reads its types from
// the values themselves.

// The largest backup file (50 × 1024 × 1024), and the length of its
// Base64 text.
export const BACKUP_LIMIT_BYTES = 52_428_800;
export const BACKUP_TEXT_LIMIT = 4 * Math.ceil(BACKUP_LIMIT_BYTES / 3);

// The largest request body the relay hands to the console bridge (70 MiB).
export const MAX_REQUEST_BYTES = 73_400_320;

// A CSV import: the file's size, checked by the page alone before reading
// it, and the product rows it may hold, which is also the most the service
// takes in one import.
export const CSV_SIZE_LIMIT = 10 * 1024 * 1024;
export const CSV_ROW_LIMIT = 5000;
