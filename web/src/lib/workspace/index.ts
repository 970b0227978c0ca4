// What the workspace's pages share on screen: the pages in sidebar order,
// the number and date forms, the decimals a price keeps, what an error
// line shows and what clears it, and the page's turn between pieces of
// long work. The folder's one face.
export * from './pages';
export * from './format';
export * from './decimal';
export * from './errorLine';
export * from './nextTask';
