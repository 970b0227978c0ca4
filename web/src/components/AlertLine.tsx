// The error line: a failure's text where the failed thing stands, announced
// as an alert, and nothing while the text is empty. `className` adds the
// place's own look (a full grid row, the page's or the top bar's line);
// with an `action` (the page's Retry) the text and the action share a line.
import type { ReactNode } from 'react';

interface AlertLineProps {
  text: string;
  className?: string;
  action?: ReactNode;
}

export function AlertLine({ text, className, action }: AlertLineProps) {
  if (text === '') return null;
  const classes = className === undefined ? 'error' : `error ${className}`;
  if (action !== undefined) {
    return (
      <div className={classes} role="alert">
        <span>{text}</span>
        {action}
      </div>
    );
  }
  return (
    <p className={classes} role="alert">
      {text}
    </p>
  );
}
