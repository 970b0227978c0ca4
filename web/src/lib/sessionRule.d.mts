// Types of sessionRule.mjs, which stays plain JavaScript for the relay.
export declare const SESSION_CHANGED: string;
export declare function isAuthRequired(text: unknown): boolean;
export declare function answerToken(data: unknown): string | null;
export declare function endsSession(request: { command?: unknown; auth?: unknown }): boolean;
export declare function isStaleRefusal(sentWith: string | null, now: string | null): boolean;
export declare function resendsAfterStaleRefusal(command: string, resent: boolean): boolean;
