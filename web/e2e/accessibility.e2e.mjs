// axe-core over the sign-in and sign-up screens, in both
// palettes: no serious or critical finding.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { check, run, startWorld } from './harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function seriousFindings(page) {
  // The page's policy refuses inline script, so the checker is added from
  // a context that bypasses it.
  await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(async () => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

const world = await startWorld();
const failed = await run('sign-in side (accessibility)', [
  ['sign-in and sign-up in both palettes', async () => {
    const page = await world.newPage({ bypassCSP: true });
    const findings = [];
    for (const theme of ['Mac Light', 'Mac Dark']) {
      await page.goto(world.url);
      await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
      await page.getByRole('button', { name: theme }).click();
      findings.push(...(await seriousFindings(page)).map((text) => `${theme} sign-in ${text}`));
      await page.locator('.signin-switch button:not([disabled])').click();
      await page.getByRole('heading', { name: 'Create your account' }).waitFor();
      findings.push(...(await seriousFindings(page)).map((text) => `${theme} sign-up ${text}`));
    }
    check(findings.length === 0, findings.join('\n'));
    await page.context().close();
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
