// Types of limits.mjs, which stays plain JavaScript for the relay.
export declare const BACKUP_LIMIT_BYTES: number;
export declare const BACKUP_TEXT_LIMIT: number;
export declare const MAX_REQUEST_BYTES: number;
export declare const CSV_SIZE_LIMIT: number;
export declare const CSV_ROW_LIMIT: number;
