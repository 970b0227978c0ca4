// Files the page makes: the CSV reports, the apostrophe that guards their
// fields against formulas, and the offering of a file as a download. The
// folder's one face.
export * from './csv';
export * from './formulaGuard';
export * from './download';
