// Form pieces shared by the sign-up form, the profile completion view and
// the store-profile dialog.
import type { Choice } from './options';

export function ChoiceSelect({ name, options, defaultValue }: { name: string; options: readonly Choice[]; defaultValue: string }) {
  return (
    <select name={name} required defaultValue={defaultValue}>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

// A form field's text, or the given text when the field is absent or empty.
export function fieldText(form: FormData, name: string, fallback = ''): string {
  const value = form.get(name);
  return typeof value === 'string' && value !== '' ? value : fallback;
}
