// The movement pulse: units in and out per local calendar day over the last
// 7 or 30 days, as a bar chart with its figures also in a table.
import { useMemo, useRef, useState } from 'react';
import type { MovementLedger } from '@/lib/snapshot';
import { formatWhole } from '@/lib/workspace';
import { keptPulse, type KeptPulse, type PulseDay } from './figures';

const weekday = new Intl.DateTimeFormat(undefined, { weekday: 'short' });
const dayMonth = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short' });
const fullDate = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' });

// Under a 30-day chart only days 1, 6, 11, 16, 21, 26 and the last carry a
// label; under a 7-day chart every day does.
function dayLabel(day: PulseDay, index: number, days: number): string {
  if (days === 7) return weekday.format(day.day);
  return index % 5 === 0 || index === days - 1 ? dayMonth.format(day.day) : '';
}

export function PulseCard({ movements, lastUpdated }: { movements: MovementLedger; lastUpdated: number | null }) {
  const [days, setDays] = useState<7 | 30>(7);
  // Drawn for the moment of drawing; a new snapshot or a refresh draws it
  // again. A refresh that brings the same movements reads them again only
  // when the moment has moved past what the last reading holds for (a new
  // day, a movement dated later): on a large ledger the reading is long.
  const kept = useRef<KeptPulse | null>(null);
  const pulse = useMemo(() => {
    kept.current = keptPulse(kept.current, movements, days, new Date());
    return kept.current.reading.days;
  }, [movements, days, lastUpdated]);
  const unitsIn = pulse.reduce((sum, day) => sum + day.in, 0);
  const unitsOut = pulse.reduce((sum, day) => sum + day.out, 0);
  const scale = Math.max(1, ...pulse.map((day) => Math.max(day.in, day.out)));
  return (
    <section className="overview-card overview-trend" aria-labelledby="ov-pulse">
      <div className="overview-card-head">
        <div>
          <p className="eyebrow">MOVEMENT PULSE</p>
          <h2 id="ov-pulse">Stock in &amp; out</h2>
        </div>
        <div className="overview-period" role="group" aria-label="Movement period">
          {([7, 30] as const).map((choice) => (
            <button key={choice} type="button" aria-pressed={days === choice} onClick={() => setDays(choice)}>
              {choice} days
            </button>
          ))}
        </div>
      </div>
      <div className="overview-totals">
        <span className="overview-in">{formatWhole(unitsIn)} units in</span>
        <span className="overview-out">{formatWhole(unitsOut)} units out</span>
      </div>
      {unitsIn + unitsOut > 0 ? (
        <div
          className="overview-chart"
          role="img"
          aria-label={`Daily stock movements over the last ${days} days: ${unitsIn} units in and ${unitsOut} units out. Daily values follow in the chart data table.`}
        >
          <span className="overview-scale">{formatWhole(scale)} units</span>
          <div className="overview-bars">
            {pulse.map((day, index) => (
              <div key={index} className="overview-day" title={`${fullDate.format(day.day)}: ${day.in} in, ${day.out} out`}>
                <div className="overview-bar-pair">
                  <span className="overview-in" style={{ height: `${(day.in / scale) * 100}%` }} />
                  <span className="overview-out" style={{ height: `${(day.out / scale) * 100}%` }} />
                </div>
                <span className="overview-day-label">{dayLabel(day, index, days)}</span>
              </div>
            ))}
          </div>
        </div>
      ) : (
        <div className="overview-empty">
          <strong>No movements in these {days} days</strong>
          <p>Receipts, issues, and transfers will appear here as they happen.</p>
        </div>
      )}
      <p className="overview-note">Includes transfers and stock adjustments.</p>
      <details className="overview-figures">
        <summary>View daily figures</summary>
        <table>
          <caption>Daily movement totals · units</caption>
          <thead>
            <tr>
              <th scope="col">Date</th>
              <th scope="col">In</th>
              <th scope="col">Out</th>
            </tr>
          </thead>
          <tbody>
            {pulse.map((day, index) => (
              <tr key={index}>
                <td>{fullDate.format(day.day)}</td>
                <td>{formatWhole(day.in)}</td>
                <td>{formatWhole(day.out)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
    </section>
  );
}
