// The panel's page in headless Chromium against a panel that is already
// running (focusctl.exe under Wine): PANEL_URL (with its #token=), SIM_LOG
// the simulator's traffic log, PANEL_NODE_MODULES the folder holding
// playwright-core, CHROMIUM the browser. One run: a call, a refusal that
// never reaches the line, the live stream and Stop, a single focus with its
// value, and every API request carrying the token as a Bearer header only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const { chromium } = createRequire(`${process.env.PANEL_NODE_MODULES}/`)('playwright-core');
const url = new URL(process.env.PANEL_URL);
const token = url.hash.match(/token=([0-9a-f]+)/)[1];
const sent = () => fs.readFileSync(process.env.SIM_LOG, 'utf8').split('\n').filter((l) => l.includes('host->dev'));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  const errors = [];
  const api = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (r) => { if (r.url().startsWith(`${url.origin}/api/`)) api.push(r); });
  await page.goto(url.href);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForSelector('#link.up');
  assert.match(await page.textContent('#device'), /SIMULATOR/);

  await page.click('button[data-command="laser-off"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("focus_laser_off()") :text("FOCUS_OK")');

  const before = sent().length;
  await page.fill('.command[data-command="laser-power"] input[type=number]', '300');
  await page.click('button[data-command="laser-power"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("REFUSED (400)")');
  assert.equal(sent().length, before, 'a refused call reached the line');

  await page.click('button[data-command="continuous-range"]');
  await page.waitForFunction(() => Number(document.querySelector('#chart').dataset.points) >= 50, null,
    { timeout: 20000 });
  await page.waitForSelector('#traffic tbody tr:has-text("range result")');
  await page.click('#stop');
  await page.waitForSelector('#outcomes tbody tr:has-text("stream collection stopped")');
  await page.waitForSelector('#stream-state:not(.running)');

  await page.fill('#single-limit', '3000');
  await page.click('#single-run');
  await page.waitForSelector('#single-outcome:has-text("FOCUS_OK")');
  assert.match(await page.textContent('#single-outcome'), /value \d+/);

  assert.deepEqual(await page.evaluate(() => [document.cookie, localStorage.length]), ['', 0]);
  assert.ok(api.length >= 4, `${api.length} API requests`);
  for (const request of api) {
    const headers = await request.allHeaders();
    assert.equal(headers.authorization, `Bearer ${token}`, request.url());
    assert.doesNotMatch(request.url(), /token/);
  }
  assert.deepEqual(errors, []);
  console.log(`the page: ${api.length} API requests, all with the Bearer header; every step passed`);
} finally {
  await browser.close();
}
