// Inventory defaults: the preselected stock location and the minimum stock
// of new products. The form is built anew whenever the preferences change,
// so its fields always start from the saved values.
import { Warehouse } from 'lucide-react';
import { useEffect, useRef, type FormEvent } from 'react';
import { useWorkspace } from '@/hooks/useWorkspace';
import { focusReturn, type FocusReturn } from '@/lib/focus';
import type { PagePreferences } from '@/lib/preferences';
import type { LocationRow } from '@/lib/snapshot';
import { SettingsSection } from './SettingsSection';
import { useSavePreferences } from './useSavePreferences';

interface InventoryDefaultsProps {
  preferences: PagePreferences;
  savePreferences: (preferences: PagePreferences) => void;
  locations: LocationRow[];
}

function DefaultsForm({ preferences, savePreferences, locations }: InventoryDefaultsProps) {
  const stored = locations.some((location) => location.id === preferences.defaultLocation) ? preferences.defaultLocation : 0;
  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const fields = new FormData(event.currentTarget);
    savePreferences({
      ...preferences,
      defaultLocation: Number(fields.get('location')),
      minimumStock: Number(fields.get('minimum')),
    });
  };
  return (
    <form className="settings-defaults" onSubmit={save}>
      <label>
        Default stock location
        <select name="location" defaultValue={String(stored)}>
          <option value="0">First available location</option>
          {locations.map((location) => (
            <option key={location.id} value={String(location.id)}>
              {location.name}
            </option>
          ))}
        </select>
      </label>
      <p className="settings-help">Preselected for new receipts, issues, transfers, counts, and orders. You can change it in each form.</p>
      <label>
        Default minimum stock
        <input name="minimum" type="number" required min={0} max={1000000000} step={1} defaultValue={preferences.minimumStock} />
      </label>
      <p className="settings-help">Whole units for new products. Existing product thresholds stay as they are.</p>
      <div className="settings-form-actions">
        <button type="submit" className="button primary">
          Save defaults
        </button>
        <button
          type="button"
          className="button secondary"
          onClick={() => savePreferences({ ...preferences, defaultLocation: 0, minimumStock: 0 })}
        >
          Reset defaults
        </button>
      </div>
    </form>
  );
}

export function InventoryDefaults() {
  const { preferences, snapshot } = useWorkspace();
  const save = useSavePreferences();
  // The rebuilt form takes the place of the one whose field or button had
  // the focus: the focus goes to that control of the new form.
  const used = useRef<FocusReturn | null>(null);
  const savePreferences = (record: PagePreferences) => {
    used.current = focusReturn();
    save(record);
  };
  const props: InventoryDefaultsProps = { preferences, savePreferences, locations: snapshot.operations.locations };
  // Every save hands down a new record, even one equal to the last (a
  // reset of values already at 0), and each one rebuilds the form.
  const seen = useRef({ preferences: props.preferences, generation: 0 });
  if (seen.current.preferences !== props.preferences) {
    seen.current = { preferences: props.preferences, generation: seen.current.generation + 1 };
  }
  const generation = seen.current.generation;
  useEffect(() => {
    used.current?.giveBack();
    used.current = null;
  }, [generation]);
  return (
    <SettingsSection Icon={Warehouse} title="Inventory defaults" description="Start new products and stock operations with your preferred values.">
      <DefaultsForm key={seen.current.generation} {...props} />
    </SettingsSection>
  );
}
