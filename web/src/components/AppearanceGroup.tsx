// The sign-in screens' three theme buttons.
import { Monitor, Moon, Sun } from 'lucide-react';

const CHOICES = [
  { choice: 'light', label: 'Mac Light', Icon: Sun },
  { choice: 'dark', label: 'Mac Dark', Icon: Moon },
  { choice: 'system', label: 'System', Icon: Monitor },
] as const;

export function AppearanceGroup({ choice, onChoose }: { choice: string; onChoose: (choice: string) => void }) {
  return (
    <div className="signin-appearance" role="group" aria-label="Appearance">
      {CHOICES.map(({ choice: value, label, Icon }) => (
        <button key={value} type="button" aria-label={label} title={label} aria-pressed={choice === value} onClick={() => onChoose(value)}>
          <Icon size={18} aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
