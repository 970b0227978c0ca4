// The six workspace pages in sidebar order. The name is the page's key, its
// title in the breadcrumb and, lower-cased with hyphens for blanks, part of
// its export file name.
export const workspacePages = ['Overview', 'Products', 'Stock ledger', 'Warehouse', 'Partners', 'Settings'] as const;

export type WorkspacePageName = (typeof workspacePages)[number];
