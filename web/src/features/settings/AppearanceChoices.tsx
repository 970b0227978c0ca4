// Appearance: the three theme choices with a miniature of each palette.
import { Monitor, Moon, Palette, Sun } from 'lucide-react';
import { useWorkspace } from '@/hooks/useWorkspace';
import { SettingsSection } from './SettingsSection';

const CHOICES = [
  { value: 'light', label: 'Mac Light', Icon: Sun },
  { value: 'dark', label: 'Mac Dark', Icon: Moon },
  { value: 'system', label: 'System', Icon: Monitor },
] as const;

export function AppearanceChoices() {
  const { themeChoice, systemDark: systemPrefersDark, setThemeChoice } = useWorkspace();
  return (
    <SettingsSection Icon={Palette} title="Appearance" description="Choose the look that works best for you.">
      <div className="theme-choices" role="group" aria-label="Appearance">
        {CHOICES.map(({ value, label, Icon }) => {
          const dark = value === 'dark' || (value === 'system' && systemPrefersDark);
          const selected = themeChoice === value;
          return (
            <button
              key={value}
              type="button"
              className={selected ? 'theme-choice selected' : 'theme-choice'}
              aria-pressed={selected}
              onClick={() => setThemeChoice(value)}
            >
              <span className={dark ? 'theme-preview dark' : 'theme-preview light'} aria-hidden="true">
                <span />
                <span />
              </span>
              <span className="theme-choice-label">
                <Icon size={16} aria-hidden="true" />
                {label}
              </span>
            </button>
          );
        })}
      </div>
      <p className="settings-help">Changes apply immediately. System follows your device’s light or dark appearance.</p>
    </SettingsSection>
  );
}
