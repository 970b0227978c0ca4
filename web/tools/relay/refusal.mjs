// A request the relay refuses: the HTTP status and the text the browser
// gets in the answer's `error`.
export class Refusal extends Error {
  /** @param {number} status @param {string} message */
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}
