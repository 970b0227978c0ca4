// How a failure reads on screen. A rejection may be a plain text (the
// desktop bridge rejects with the message itself) or an Error, whose text
// form is "Error: " followed by its message.

export function failureText(failure: unknown): string {
  return String(failure);
}

// The sign-in side shows a message the same way in both modes, so it drops
// one leading "Error: " that the browser-mode Error adds.
export function failureMessage(failure: unknown): string {
  const text = failureText(failure);
  return text.startsWith('Error: ') ? text.slice('Error: '.length) : text;
}
