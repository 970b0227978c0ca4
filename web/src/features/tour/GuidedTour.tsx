// The guided tour card: one step of the daily work at a time. Each step
// shows its page and outlines the control to use; the card is not modal,
// so the workspace stays usable while it is shown.
import { X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { WorkspacePageName } from '@/lib/workspace';
import { shownSteps, targetSelector } from './tourSteps';

export interface GuidedTourProps {
  owner: boolean;
  onNavigate: (page: WorkspacePageName) => void;
  onClose: () => void;
}

const HIGHLIGHT = 'tour-highlight';

export function GuidedTour({ owner, onNavigate, onClose }: GuidedTourProps) {
  const steps = shownSteps(owner);
  const [index, setIndex] = useState(0);
  const card = useRef<HTMLElement>(null);
  const step = steps[Math.min(index, steps.length - 1)];
  const last = index === steps.length - 1;

  // The page and the step change in the same update.
  const goTo = (next: number) => {
    const target = steps[next];
    if (target === undefined) return;
    onNavigate(target.page);
    setIndex(next);
  };

  useEffect(() => {
    card.current?.focus({ preventScroll: true });
  }, [index]);

  // Looked for once, after the step's page has been drawn; not retried.
  useLayoutEffect(() => {
    const selector = step === undefined ? null : targetSelector(step);
    const target = selector === null ? null : document.querySelector(selector);
    if (target === null) return undefined;
    target.classList.add(HIGHLIGHT);
    target.scrollIntoView({ block: 'nearest' });
    return () => target.classList.remove(HIGHLIGHT);
  }, [step]);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    onClose();
  };

  if (step === undefined) return null;

  return (
    <aside ref={card} className="tour-card" aria-label="Guided tour" tabIndex={-1} onKeyDown={onKeyDown}>
      <div className="tour-heading">
        <span>
          {step.page} · Step {index + 1} of {steps.length}
        </span>
        <button type="button" className="icon-button" aria-label="Exit tour" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
      <div aria-live="polite">
        <h2>{step.title}</h2>
        <p>{step.instructions}</p>
      </div>
      <label className="tour-jump">
        Jump to a process
        <select value={String(index)} onChange={(event) => goTo(Number(event.target.value))}>
          {steps.map((entry, number) => (
            <option key={entry.title + entry.page + String(number)} value={String(number)}>
              {number + 1}. {entry.title}
            </option>
          ))}
        </select>
      </label>
      <div className="tour-actions">
        <button type="button" className="button secondary compact" disabled={index === 0} onClick={() => goTo(index - 1)}>
          Back
        </button>
        <button type="button" className="button primary compact" onClick={() => (last ? onClose() : goTo(index + 1))}>
          {last ? 'Finish tour' : 'Next'}
        </button>
      </div>
    </aside>
  );
}
