// One panel of the Settings page: its icon, heading and one line of
// description, then its content.
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

interface SettingsSectionProps {
  Icon: LucideIcon;
  title: string;
  description: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
}

export function SettingsSection({ Icon, title, description, action, children }: SettingsSectionProps) {
  return (
    <section className="panel settings-section">
      <div className="settings-section-title">
        <Icon size={22} aria-hidden="true" />
        <div>
          <h2>{title}</h2>
          <p>{description}</p>
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}
