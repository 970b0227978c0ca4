// The update block of Settings › About: the installed version, a published
// update with its release notes, one button that checks or installs, and
// the outcome. Release notes come from the feed and are shown as text only.
import { Sparkles } from 'lucide-react';
import { isDesktopShell, INSTALLED_VERSION } from '@/lib/desktop';
import { offeredVersion } from './updateRunner';
import { useDesktopUpdate } from './useDesktopUpdateState';

export function DesktopUpdatePanel() {
  const state = useDesktopUpdate();
  const desktop = isDesktopShell();
  const version = offeredVersion(state.result);
  const notes = version !== null ? state.result?.notes : null;
  const label = state.busy ? 'Checking for updates…' : version !== null ? 'Install Update & Restart' : 'Check for Updates';
  const disabled = state.busy || !desktop || (version !== null && state.result?.configured !== true);
  return (
    <div className="portal-updates-box">
      <div className="portal-updates-head">
        <div>
          <strong>Quarno ORVEX Version</strong>
          <p className="portal-updates-installed">Installed release version {INSTALLED_VERSION}</p>
        </div>
        <span className="portal-version-badge">v{INSTALLED_VERSION}</span>
      </div>
      {version !== null && (
        <div className="portal-update-available">
          <p className="portal-update-title">
            <Sparkles size={16} color="#6366f1" aria-hidden="true" />
            <strong>Update Available: Version {version}</strong>
          </p>
          {typeof notes === 'string' && notes !== '' && (
            <div className="portal-release-notes">
              <strong>Release Notes:</strong>
              <p>{notes}</p>
            </div>
          )}
        </div>
      )}
      <div className="portal-updates-action">
        <button type="button" className="button primary" disabled={disabled} onClick={() => void state.run(version)}>
          {label}
        </button>
        {/* Always present, so that a new outcome is announced. */}
        <p className="portal-updates-status" role="status">
          {state.status}
        </p>
      </div>
    </div>
  );
}
