// What the workspace's pages share on screen: the pages in sidebar order,
// the number and date forms, the decimals a price keeps, and what an error
// line shows and what clears it. The folder's one face.
export * from './pages';
export * from './format';
export * from './decimal';
export * from './errorLine';
