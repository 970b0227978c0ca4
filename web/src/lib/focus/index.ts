// Handing the keyboard focus back after an action that took it away. The
// folder's one face.
export { focusReturn, type FocusReturn } from './focusReturn';
