import { assert, describe, expect, it } from 'vitest';
import { shownSteps, targetSelector, TOUR_STEPS } from './tourSteps';

describe('tour steps', () => {
  it('shows the owner all 22 steps with backup at 21, and a member 21 without it', () => {
    const owner = shownSteps(true);
    const member = shownSteps(false);
    expect(owner).toHaveLength(22);
    expect(owner[20]?.title).toBe('Back up and restore');
    expect(member).toHaveLength(21);
    expect(member.map((step) => step.title)).not.toContain('Back up and restore');
    expect(member[20]?.title).toBe('Manage your workspace');
    expect(member).toEqual(owner.filter((step) => step.title !== 'Back up and restore'));
  });

  it('names a page of the workspace for every step, and Settings for 3, 20, 21 and 22', () => {
    expect(TOUR_STEPS.map((step) => step.page)).toEqual([
      'Overview', 'Warehouse', 'Settings', 'Products', 'Products', 'Products', 'Products', 'Partners',
      'Warehouse', 'Warehouse', 'Warehouse', 'Warehouse', 'Warehouse', 'Warehouse', 'Warehouse', 'Warehouse',
      'Warehouse', 'Warehouse', 'Stock ledger', 'Settings', 'Settings', 'Settings',
    ]);
  });

  it.each([
    [1, '.overview-metrics'],
    [2, '[data-tour-action="location"]'],
    [3, null],
    [6, '.workspace-searchbar'],
    [13, '[data-tour-action="fulfill"]'],
    [15, '[data-tour-action="fulfill"]'],
    [18, '[data-tour-action="adjust"]'],
    [19, null],
  ])('step %i outlines %s', (number, selector) => {
    const step = TOUR_STEPS[number - 1];
    assert.isDefined(step);
    expect(targetSelector(step)).toBe(selector);
  });

  it('ends the last step with the two sentences about the workspace', () => {
    expect(TOUR_STEPS[21]?.instructions).toBe(
      'Open Account access to review your account, or Appearance to set the theme. Use your avatar to manage your profile and Sign out to end the session.',
    );
  });
});
